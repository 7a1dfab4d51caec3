#include "pxhostErrorCollector.h"

#include <cstdio>

#include "pxLog.h"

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
        pxLog::resetSink();
}

void pxhostErrorCollector::install() {
    pxLog::setSink([this](pxLog::Level level, const std::string& text) {
        // A collector inside another one (a step of a larger action) lets
        // the outer ones see the errors too.
        if (level == pxLog::Level::Error)
            for (pxhostErrorCollector* collector = this; collector; collector = collector->m_outer)
                collector->m_errors << QString::fromStdString(text).trimmed();
        if (m_echoInfo || level != pxLog::Level::Info)
            std::fprintf(stderr, "[%s] %s\n", pxLog::levelName(level), text.c_str());
    });
}
