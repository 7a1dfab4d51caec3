#include "pool/pxFileLookCache.h"

#include <sys/stat.h>

#include "IO/pxFile.h"

const pxFileLookCache::Look& pxFileLookCache::look(const std::string& path) {
    Entry& entry = entries[path];
    if (!entry.looked) {
        // The name goes to the file system as the bytes stored, as the
        // background check and the checksum pass it: a name that is no UTF-8
        // would not survive a round trip through QString. The seconds are
        // taken as they are, without the local-time round trip of
        // QFileInfo::lastModified().
        struct stat info {};
        // Only a regular file counts as there: a folder, pipe, device or socket
        // in its place is missing and is never opened for a checksum.
        entry.look.exists = !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        entry.look.lastModified = entry.look.exists ? osg::UInt64(info.st_mtime) : 0;
        entry.look.stamp = entry.look.exists ? pxFileStamp::ofStat(info) : pxFileStamp();
        entry.look.identity = entry.look.exists ? pxFileIdentity::ofStat(info) : pxFileIdentity();
        entry.look.ownerId = entry.look.exists ? unsigned(info.st_uid) : 0;
        entry.looked = true;
    }
    return entry.look;
}

const pxFileLookCache::Look* pxFileLookCache::known(const std::string& path) const {
    auto it = entries.find(path);
    return it != entries.end() && it->second.looked ? &it->second.look : nullptr;
}

osg::UInt32 pxFileLookCache::checksum(const std::string& path) {
    Entry& entry = entries[path];
    if (!entry.summed) {
        entry.checksum = pxFile::getChecksum(path, 0);
        entry.summed = true;
    }
    return entry.checksum;
}

void pxFileLookCache::remember(const std::string& path, const Look& look, osg::UInt32 checksum) {
    Entry& entry = entries[path];
    entry.look = look;
    entry.looked = true;
    entry.checksum = checksum;
    entry.summed = true;
}
