#pragma once
// The clock and the memory reading both sides of bench_peer measure with; no
// scene graph in here, since the two sides' libraries share the namespace osg.
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace peermeasure {

inline double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The process's resident memory in bytes, as the kernel counts it.
inline std::size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return std::size_t(resident) * std::size_t(sysconf(_SC_PAGESIZE));
}

} // namespace peermeasure
