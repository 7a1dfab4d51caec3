#pragma once
#include <QStringList>

// "pxhost import [--json] PROJECT.xpb FILE...": imports each geometry file
// into the project (loaded when it exists, else a new one) as one source
// reference under the root, and saves the project. arguments: what follows
// the word "import".
int runImportCommand(const QStringList& arguments);
