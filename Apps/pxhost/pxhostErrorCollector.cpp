#include "pxhostErrorCollector.h"

#include "pxhostConsole.h"

pxhostErrorCollector::pxhostErrorCollector(bool echoInfo) {
    pxLog::setSink([this, echoInfo](pxLog::Level level, const std::string& text) {
        if (level == pxLog::Level::Error)
            m_errors << QString::fromStdString(text).trimmed();
        // Information lines are for --verbose, which also shows the remarks
        // a caller would rather leave out.
        if (echoInfo || level != pxLog::Level::Info || pxhostConsole::verbose())
            pxhostConsole::logLine(level, text);
    });
}

pxhostErrorCollector::~pxhostErrorCollector() {
    // Back to pxhost's own sink, not the host's default that shows every line.
    pxhostConsole::restoreLogSink();
}
