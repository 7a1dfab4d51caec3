/*
 * Runs registered benchmarks in rounds and keeps the lowest time seen for each, or does the same
 * for callbacks that return their own seconds. The reporter gathers times as the library reports
 * runs, so a time can be asked for only after the rounds. The resulting pair is then printed as a
 * ratio.
 */
#include "benchMain.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace benchmain {

// Without colours, so that the ratio line stays the plain last line.
FastestTimeReporter::FastestTimeReporter() : ConsoleReporter(OO_Tabular) {}

// The machine once, however many times benchmarks are run.
bool FastestTimeReporter::ReportContext(const Context& context) {
    if (contextShown)
        return true;
    contextShown = true;
    return ConsoleReporter::ReportContext(context);
}

void FastestTimeReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Aggregates such as means are no single measurement, and a failed run has no usable time.
        if (run.run_type != Run::RT_Iteration || run.error_occurred)
            continue;
        // The key leaves out arguments, so runs of one function with 8 and 64 share an entry. A
        // new entry starts at the maximum, which the first run replaces.
        double& best =
            fastest.emplace(run.run_name.function_name, std::numeric_limits<double>::max()).first->second;
        best = std::min(best, run.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
}

double FastestTimeReporter::time(const std::string& name) const {
    auto it = fastest.find(name);
    return it == fastest.end() ? 0.0 : it->second;
}

Turns::Turns(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
}

void Turns::byTurns(const std::string& baseline, const std::string& measured, int rounds) {
    // The pattern ends at a slash or the end of the name: "add" selects "add" and "add/8", but not
    // "addAll".
    for (int round = 0; round < rounds; ++round)
        for (const std::string* name : {&baseline, &measured})
            benchmark::RunSpecifiedBenchmarks(&reporter, "^" + *name + "(/|$)");
}

void Turns::all(int rounds) {
    for (int round = 0; round < rounds; ++round)
        benchmark::RunSpecifiedBenchmarks(&reporter);
}

bool fastestByTurns(int rounds, const std::function<double()>& baseline,
                    const std::function<double()>& measured, Fastest& fastest) {
    fastest.baseline = fastest.measured = std::numeric_limits<double>::max();
    for (int round = 0; round < rounds; ++round) {
        const double base = baseline();
        if (base < 0)
            return false;
        const double value = measured();
        if (value < 0)
            return false;
        // The minima are independent: baselines 3 and 2 with measured 5 and 6 keep 2 and 5, from
        // different rounds.
        fastest.baseline = std::min(fastest.baseline, base);
        fastest.measured = std::min(fastest.measured, value);
    }
    // Without a round both times are still the maximum, so the result is false.
    return rounds > 0;
}

void printRatio(const char* name, double value) {
    std::printf("ratio %s %.3f\n", name, value);
    std::fflush(stdout);
}

void printRatio(const char* name, double measured, double baseline) {
    printRatio(name, baseline > 0 ? measured / baseline : 0.0);
}

} // namespace benchmain
