#pragma once
#include <QStringList>

// "pxhost check [--json] FILE...": validates each scene or project file (kind,
// version, section checksums, the whole scene) and reports counts of nodes,
// references, materials and geometry bytes, or the reason it is not valid.
// 0 when every file is valid, 3 otherwise, 64 for a usage error.
// arguments: what follows the word "check".
int runCheckCommand(const QStringList& arguments);
