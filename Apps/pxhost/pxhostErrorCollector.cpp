#include "pxhostErrorCollector.h"

#include "pxhostConsole.h"

namespace {
// The innermost collector alive; the log's sink is its.
pxhostErrorCollector* innermost = nullptr;
} // namespace

pxhostErrorCollector::pxhostErrorCollector(bool echoInfo) : m_echoInfo(echoInfo), m_outer(innermost) {
    innermost = this;
    install();
}

pxhostErrorCollector::~pxhostErrorCollector() {
    innermost = m_outer;
    if (m_outer)
        m_outer->install();
    else
        // Back to pxhost's own sink, not the host's default that shows every line.
        pxhostConsole::restoreLogSink();
}

void pxhostErrorCollector::install() {
    pxLog::setSink([this](pxLog::Level level, const std::string& text) {
        // A collector inside another one (a step of a larger action) lets
        // the outer ones see the errors too.
        if (level == pxLog::Level::Error)
            for (pxhostErrorCollector* collector = this; collector; collector = collector->m_outer)
                collector->m_errors << QString::fromStdString(text).trimmed();
        // Information lines are for --verbose, which also shows the remarks
        // a caller would rather leave out.
        if (m_echoInfo || level != pxLog::Level::Info || pxhostConsole::verbose())
            pxhostConsole::logLine(level, text);
    });
}
