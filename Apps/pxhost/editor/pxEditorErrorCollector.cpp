/*
 * Takes over the log sink from construction to destruction, echoing each line to stderr and
 * keeping the text of Error lines for errors().
 */
#include "pxEditorErrorCollector.h"

#include <cstdio>

#include "pxLog.h"

pxEditorErrorCollector::pxEditorErrorCollector() {
    pxLog::setSink([this](pxLog::Level level, const std::string& text) {
        std::fprintf(stderr, "[%s] %s\n", pxLog::levelName(level), text.c_str());
        if (level == pxLog::Level::Error)
            m_errors << QString::fromStdString(text);
    });
}

pxEditorErrorCollector::~pxEditorErrorCollector() {
    pxLog::resetSink();
}
