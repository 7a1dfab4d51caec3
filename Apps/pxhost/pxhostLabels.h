#pragma once
#include <QString>

#include "OpenSG/OSGNode.h"

// Whether labels are shown in colour: only on a terminal, and not after --no-color.
void setLabelColoursWanted(bool wanted);
bool labelColours();

// The reference label of node as the module builds it, for a terminal: the
// font colours become ANSI colours, or are dropped without colour. Empty for
// a node that is no reference or when the module is not loaded.
QString referenceLabel(const osg::NodePtr& node);

// The label padded with blanks to width visible characters (colour codes take no room).
QString paddedLabel(const QString& terminalLabel, int width);

// The first colour of a rich-text label, "#rrggbb": the one a list shows;
// empty when it has none.
QString labelColour(const QString& richText);

// The rich-text label for a terminal (exposed for the label's own check).
QString terminalText(const QString& richText, bool colour);
