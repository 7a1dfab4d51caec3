#include "model/pxReferenceLog.h"

#include "Kernel/pxLog.h"
#include "model/pxReferenceSettings.h"

void referenceLog(QString const& message, LogKind kind) {
    const unsigned int level = pxReferenceSettings::instance().getLogLevel();
    const QByteArray text = QString("[REFERENCE] %1").arg(message, 0, QChar(' ')).toUtf8();
    // The text goes in as an argument, never as the format: paths may hold '%'.
    switch (kind) {
    case Info:
        if (level >= 3)
            pxLog::info("%s", text.constData());
        break;
    case Warning:
        if (level >= 2)
            pxLog::warning("%s", text.constData());
        break;
    case Error:
        if (level >= 1)
            pxLog::error("%s", text.constData());
        break;
    case Verbose:
        if (level >= 4)
            pxLog::info("%s", text.constData());
        break;
    }
}
