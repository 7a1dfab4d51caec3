#pragma once

#include <functional>
#include <string>

// The host log. Every call becomes one line in the current sink; by default
// that is the standard error stream, tests install a capturing sink.
class pxLog {
public:
    enum class Level { Info, Warning, Error };
    using Sink = std::function<void(Level, const std::string&)>;

    static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // An empty function brings back the standard error sink.
    static void setSink(Sink sink);
    static void resetSink();

    static const char* levelName(Level level);

private:
    static void write(Level level, const std::string& text);
};
