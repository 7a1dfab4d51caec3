#pragma once
#include <string>
#include <unordered_map>

#include "IO/pxFileIdentity.h"
#include "model/pxFileStamp.h"
#include "model/pxReferenceModel.h"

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
        pxFileStamp stamp;            // the time with its size and nanoseconds, from the same stat
        pxFileIdentity identity;      // the version seen (invalid when missing)
        unsigned int ownerId = 0;     // the user id of the file's owner
    };

    // One stat of path, the first time it is asked for.
    const Look& look(const std::string& path);
    // What an earlier look at path found, without looking; null when path was not looked at.
    const Look* known(const std::string& path) const;
    // The file's checksum (pxFile::getChecksum), read the first time it is asked for.
    osg::UInt32 checksum(const std::string& path);
    // What the caller has just learnt of path itself (one stat, and the
    // checksum of the very version that stat saw): nothing is asked again.
    void remember(const std::string& path, const Look& look, osg::UInt32 checksum);

private:
    struct Entry {
        Look look;
        bool looked = false;
        bool summed = false;
        osg::UInt32 checksum = 0;
    };
    std::unordered_map<std::string, Entry> entries;
};
