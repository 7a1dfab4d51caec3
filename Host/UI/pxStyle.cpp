#include "UI/pxStyle.h"

// Grey, red, amber and green: told apart at a glance, and each of a middle
// lightness, so that it keeps a contrast of at least 3:1 on a white base, on
// the light selection tint of the host's trees and on a dark terminal.
QColor pxStyle::getLockedItemColor() {
    return QColor(0x7a, 0x7a, 0x7a);
}

QColor pxStyle::getReferenceMissingColor() {
    return QColor(0xe0, 0x30, 0x30);
}

QColor pxStyle::getReferenceOutOfDateColor() {
    return QColor(0xb3, 0x6b, 0x00);
}

QColor pxStyle::getReferenceUpToDateColor() {
    return QColor(0x2e, 0x8b, 0x3a);
}
