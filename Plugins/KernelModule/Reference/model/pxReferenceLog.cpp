/*
 * Filters module messages by the configured log level and hands them to the host log as UTF-8.
 */
#include "model/pxReferenceLog.h"

#include "Kernel/pxLog.h"
#include "model/pxReferenceSettings.h"

void referenceLog(QString const& message, LogKind kind) {
    const pxReferenceSettings::LogLevel level = pxReferenceSettings::instance().getLogLevel();
    // Held in a local, since constData() points into this array during the log call.
    const QByteArray text = QString("[REFERENCE] %1").arg(message, 0, QChar(' ')).toUtf8();
    // The text goes in as an argument, never as the format: paths may hold '%'.
    switch (kind) {
    case Info:
        if (level >= pxReferenceSettings::InfoLog)
            pxLog::info("%s", text.constData());
        break;
    case Warning:
        if (level >= pxReferenceSettings::WarningLog)
            pxLog::warning("%s", text.constData());
        break;
    case Error:
        if (level >= pxReferenceSettings::ErrorLog)
            pxLog::error("%s", text.constData());
        break;
    // Compared with its own threshold like the others; the numeric value of a kind is no ranking.
    case Verbose:
        if (level >= pxReferenceSettings::VerboseLog)
            pxLog::info("%s", text.constData());
        break;
    }
}
