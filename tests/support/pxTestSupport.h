#pragma once

#include "pxLog.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Captures everything written to pxLog while it lives and brings back the
// standard error sink when it ends.
class LogCapture
{
public:
    using Line = std::pair<pxLog::Level, std::string>;

    LogCapture();
    ~LogCapture();

    std::vector<Line> lines() const;
    // The texts only, of every level or of one level.
    std::vector<std::string> texts() const;
    std::vector<std::string> texts(pxLog::Level level) const;
    void clear();

private:
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};
