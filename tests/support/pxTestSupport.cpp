#include "pxTestSupport.h"

LogCapture::LogCapture()
{
    pxLog::setSink([this](pxLog::Level level, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(level, text);
    });
}

LogCapture::~LogCapture()
{
    pxLog::resetSink();
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> LogCapture::texts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> result;
    for (const Line& line : m_lines)
        result.push_back(line.second);
    return result;
}

std::vector<std::string> LogCapture::texts(pxLog::Level level) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> result;
    for (const Line& line : m_lines) {
        if (line.first == level)
            result.push_back(line.second);
    }
    return result;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}
