#pragma once
#include <QString>
#include <QStringList>

// pxhost sample DIR: writes a small sample project into DIR.
int runSampleCommand(const QStringList& arguments);

// Writes the sample car project into folder; returns the project's path, or
// an empty text with reason set.
QString pxhostWriteSample(const QString& folder, QString& reason);
