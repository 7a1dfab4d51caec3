#pragma once
#include <string>
#include <unordered_map>

#include "pxReferenceModel.h"

// What one pass over many references learnt of their files on disk. A
// project refers to few files many times; within one pass (an import, an
// update of a sub-tree) each file is looked at once and its checksum, which
// means reading the whole file, computed at most once. Keyed by the path as
// the file reference holds it (UTF-8). A cache lives no longer than the pass:
// a file that changes afterwards is seen by the next one.
class pxFileLookCache {
public:
    struct Look {
        bool exists = false;          // a regular file is there (anything else counts as missing)
        osg::UInt64 lastModified = 0; // seconds since 1970 as the file system keeps them; 0 when missing
    };

    // One stat of path, the first time it is asked for.
    const Look& look(const std::string& path);
    // The file's checksum (pxFile::getChecksum), read the first time it is asked for.
    osg::UInt32 checksum(const std::string& path);

private:
    struct Entry {
        Look look;
        bool looked = false;
        bool summed = false;
        osg::UInt32 checksum = 0;
    };
    std::unordered_map<std::string, Entry> entries;
};
