#include "pxhostErrorCollector.h"

#include <cstdio>

#include "pxLog.h"

pxhostErrorCollector::pxhostErrorCollector(bool echoInfo) {
    pxLog::setSink([this, echoInfo](pxLog::Level level, const std::string& text) {
        if (level == pxLog::Level::Error)
            m_errors << QString::fromStdString(text).trimmed();
        if (echoInfo || level != pxLog::Level::Info)
            std::fprintf(stderr, "[%s] %s\n", pxLog::levelName(level), text.c_str());
    });
}

pxhostErrorCollector::~pxhostErrorCollector() {
    pxLog::resetSink();
}
