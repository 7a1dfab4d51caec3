#pragma once
#include <QStringList>

// pxhost export PROJECT.xpb [--location source|custom] [--to DIR] [--json]:
// opens the project, writes its smart references, saves the project.
int runExportCommand(const QStringList& arguments);
