#pragma once
#include <QStringList>

// pxhost repair PROJECT.xpb [--search DIR]... [--dry-run]: finds every
// referenced file again and saves the project with the found paths.
int runRepairCommand(const QStringList& arguments);
