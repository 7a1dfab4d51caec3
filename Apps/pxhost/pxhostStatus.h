#pragma once
#include <QStringList>

// pxhost status PROJECT.xpb: the reference tree of a project and one summary line.
int runStatusCommand(const QStringList& arguments);
