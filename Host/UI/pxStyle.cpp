#include "pxStyle.h"

// Grey, red, amber and green: told apart at a glance on light and dark backgrounds.
QColor pxStyle::getLockedItemColor() {
    return QColor(0x80, 0x80, 0x80);
}

QColor pxStyle::getReferenceMissingColor() {
    return QColor(0xe0, 0x30, 0x30);
}

QColor pxStyle::getReferenceOutOfDateColor() {
    return QColor(0xe0, 0xa0, 0x00);
}

QColor pxStyle::getReferenceUpToDateColor() {
    return QColor(0x30, 0xa0, 0x40);
}
