#pragma once
#include <QStringList>

// "pxhost watch [--interval MS] [--for SECONDS] FILE...": puts one reference
// node per file into the scene, switches update monitoring and notifications
// on and prints what the reference service announces, until the time is up or
// Ctrl-C. arguments: what follows the word "watch".
int runWatchCommand(const QStringList& arguments);
