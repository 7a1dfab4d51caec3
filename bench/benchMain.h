#pragma once
// What every benchmark program's main shares: Google Benchmark runs by turns
// with the fastest time of each benchmark kept, turns a program times itself,
// and the "ratio NAME X" line each program ends with.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchmain {

// Prints like the console reporter and remembers, per benchmark, the fastest
// real time of its repetitions.
class FastestTimeReporter : public benchmark::ConsoleReporter {
public:
    FastestTimeReporter();
    bool ReportContext(const Context& context) override;
    void ReportRuns(const std::vector<Run>& runs) override;
    // The fastest time of the benchmark called name; 0 when it never ran.
    double time(const std::string& name) const;

private:
    std::map<std::string, double> fastest;
    bool contextShown = false;
};

// The program's registered benchmarks, set up from its command line.
class Turns {
public:
    Turns(int& argc, char** argv);

    // Runs the benchmarks named baseline and measured by turns, rounds times
    // each, so that both meet the machine in the same states: on a shared
    // machine, running all of one side first lets a change in the machine's
    // load between the two decide the ratio.
    void byTurns(const std::string& baseline, const std::string& measured, int rounds);
    // Every registered benchmark once a round, rounds times.
    void all(int rounds = 1);
    double time(const std::string& name) const { return reporter.time(name); }

private:
    FastestTimeReporter reporter;
};

// Turns a program times itself, such as one process a turn: baseline then
// measured, rounds times. Each returns its seconds, or a negative number when
// it failed; the fastest of each side is kept. False as soon as a turn failed.
struct Fastest {
    double baseline = 0;
    double measured = 0;
};
bool fastestByTurns(int rounds, const std::function<double()>& baseline,
                    const std::function<double()>& measured, Fastest& fastest);

// The line a script reads, "ratio NAME X", printed and flushed.
void printRatio(const char* name, double value);
// measured over baseline; 0 when there is no baseline to divide by.
void printRatio(const char* name, double measured, double baseline);

} // namespace benchmain
