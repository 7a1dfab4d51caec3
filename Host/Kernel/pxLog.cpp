#include "Kernel/pxLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

struct LogState {
    // Recursive so that a sink which itself logs does not dead-lock the host.
    std::recursive_mutex mutex;
    pxLog::Sink sink;
};

LogState& logState() {
    // Never destroyed: static objects of modules may still log while the
    // process winds down.
    static LogState* state = new LogState;
    return *state;
}

std::string formatText(const char* format, va_list args) {
    if (!format)
        return std::string();
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (length <= 0)
        return std::string();
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    std::string text(buffer.data(), static_cast<size_t>(length));
    // Callers often end their format with "\n"; the sink gets one line.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

const char* pxLog::levelName(Level level) {
    switch (level) {
    case Level::Info:
        return "info";
    case Level::Warning:
        return "warning";
    case Level::Error:
        return "error";
    }
    return "info";
}

void pxLog::write(Level level, const std::string& text) {
    LogState& state = logState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    // A copy, so that a sink may replace itself while it runs.
    const Sink sink = state.sink;
    if (sink) {
        sink(level, text);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", levelName(level), text.c_str());
    std::fflush(stderr);
}

void pxLog::info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    write(Level::Info, text);
}

void pxLog::warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    write(Level::Warning, text);
}

void pxLog::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatText(format, args);
    va_end(args);
    write(Level::Error, text);
}

void pxLog::setSink(Sink sink) {
    LogState& state = logState();
    std::lock_guard<std::recursive_mutex> lock(state.mutex);
    state.sink = std::move(sink);
}

void pxLog::resetSink() {
    setSink(Sink());
}
