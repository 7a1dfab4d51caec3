#pragma once
#include <QColor>

// The host's style colours for items in lists and trees.
class pxStyle {
public:
    // An item the user cannot work with now (locked, unselectable or not loaded).
    static QColor getLockedItemColor();
    // The states of a referenced file.
    static QColor getReferenceMissingColor();
    static QColor getReferenceOutOfDateColor();
    static QColor getReferenceUpToDateColor();
};
