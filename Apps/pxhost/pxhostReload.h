#pragma once
#include <QStringList>

// "pxhost reload [--outdated] [--json] PROJECT.xpb": reloads the project's
// source references (all, or those whose file changed) from their files,
// saves the project and prints each reloaded reference. arguments: what
// follows the word "reload".
int runReloadCommand(const QStringList& arguments);
