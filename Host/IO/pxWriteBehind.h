#pragma once
#include <cstddef>

#include "OpenSG/OSGBase.h"

// Keeps a long front-to-back write of one file from filling the page cache.
// Each full window of the file is handed to the disk as soon as it is
// written, and once the window before it is on its way too, the pages of
// the older one are waited for and given back. So a save of a few hundred
// megabytes recycles a few windows of pages instead of taking fresh memory
// for the whole file (which, on a machine whose free memory went back to its
// host, costs more than the copy itself), and pushes no other file out of
// the cache. A file smaller than one window is left to the system as it is,
// and one smaller than two keeps all its pages.
//
// It changes nothing about durability: the writer still syncs the file
// before it counts as written. A write-back error found while waiting is
// returned here, because a later sync of the same descriptor may no longer
// report it.
class pxWriteBehind {
public:
    static constexpr osg::UInt64 windowBytes = osg::UInt64(8) << 20;

    explicit pxWriteBehind(int fd) : fd(fd) {}

    // Called with the file's length after each write; 0 when all is well,
    // otherwise the system's error number of a failed write-back.
    int wrote(osg::UInt64 length);
    // Bytes whose pages were given back so far.
    osg::UInt64 released() const { return dropped; }

private:
    int fd;
    osg::UInt64 started = 0; // handed to the disk up to here
    osg::UInt64 dropped = 0; // waited for and given back up to here
    bool supported = true;
};
