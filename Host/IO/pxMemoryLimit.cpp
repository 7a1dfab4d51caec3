/*
 * Works out an upper bound for a load as the smallest of three figures: RAM plus swap, and what
 * the address space and data limits leave over. A figure that cannot be determined or has no limit
 * becomes UINT64_MAX, so it drops out of the minimum.
 */
#include "IO/pxMemoryLimit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/sysinfo.h>

namespace {

// A value of /proc/self/status in bytes ("VmSize:   1234 kB"); 0 when unknown.
osg::UInt64 statusBytes(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "re");
    if (!f)
        return 0;
    char line[256];
    osg::UInt64 bytes = 0;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long kb = 0;
        // The colon test rejects longer keys that merely begin with this one. A value of 1234 kB
        // gives 1263616 bytes.
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':' &&
            std::sscanf(line + keyLength + 1, "%llu", &kb) == 1) {
            bytes = osg::UInt64(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return bytes;
}

// What a soft limit leaves beside the usage it counts.
osg::UInt64 leftUnder(int resource, const char* usageKey) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return UINT64_MAX;
    const osg::UInt64 used = statusBytes(usageKey);
    const osg::UInt64 cap = osg::UInt64(limit.rlim_cur);
    // Usage at or above the cap gives 0, as the unsigned subtraction would wrap to a huge
    // allowance.
    return used < cap ? cap - used : 0;
}

} // namespace

osg::UInt64 pxMemoryLimit::loadable() {
    osg::UInt64 machine = UINT64_MAX;
    struct sysinfo info;
    if (::sysinfo(&info) == 0 && info.mem_unit > 0)
        machine = (osg::UInt64(info.totalram) + osg::UInt64(info.totalswap)) * info.mem_unit;
    return std::min({machine, leftUnder(RLIMIT_AS, "VmSize"), leftUnder(RLIMIT_DATA, "VmData")});
}
