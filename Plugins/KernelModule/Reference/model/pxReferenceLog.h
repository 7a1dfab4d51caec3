#pragma once
#include <QString>

// How important a module message is; the settings' log level decides which
// kinds are written.
enum LogKind : unsigned int { Info = 0, Warning = 1, Error = 2, Verbose = 3 };

// Writes "[REFERENCE] " and the message to the host log channel of its kind:
// Info from log level InfoLog, Warning from WarningLog, Error from ErrorLog,
// Verbose (on the info channel) from VerboseLog. The text is printed as it is, percent signs included.
void referenceLog(QString const& message, LogKind kind);
