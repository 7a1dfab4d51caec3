/*
 * Captures from stat data which version of a file is on disk, so that two captures can be compared
 * without reading contents. A path and an open descriptor both lead through ofStat to fromFields,
 * which marks the identity valid.
 */
#include "IO/pxFileIdentity.h"

#include <sys/stat.h>

// stat follows symbolic links, so the identity is that of the target.
pxFileIdentity pxFileIdentity::ofPath(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return pxFileIdentity();
    return ofStat(info);
}

// Describes the file that was opened, even if its path has since been given to another.
pxFileIdentity pxFileIdentity::ofDescriptor(int fd) {
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return pxFileIdentity();
    return ofStat(info);
}

pxFileIdentity pxFileIdentity::fromFields(osg::UInt64 device, osg::UInt64 inode, osg::UInt64 size,
                                          osg::Int64 modifiedSeconds, osg::Int64 modifiedNanoseconds,
                                          osg::Int64 changedSeconds, osg::Int64 changedNanoseconds) {
    pxFileIdentity identity;
    identity.valid = true;
    identity.device = device;
    identity.inode = inode;
    identity.size = size;
    identity.modifiedSeconds = modifiedSeconds;
    identity.modifiedNanoseconds = modifiedNanoseconds;
    identity.changedSeconds = changedSeconds;
    identity.changedNanoseconds = changedNanoseconds;
    return identity;
}

// An identity that is not valid equals nothing, not even itself. The change time tells apart a
// rewrite in place that kept the size and had its modification time set back.
bool pxFileIdentity::operator==(const pxFileIdentity& other) const {
    return valid && other.valid && device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds &&
           changedSeconds == other.changedSeconds && changedNanoseconds == other.changedNanoseconds;
}

pxFileIdentity pxFileIdentity::ofStat(const struct stat& info) {
    return fromFields(osg::UInt64(info.st_dev), osg::UInt64(info.st_ino), osg::UInt64(info.st_size),
                      osg::Int64(info.st_mtim.tv_sec), osg::Int64(info.st_mtim.tv_nsec),
                      osg::Int64(info.st_ctim.tv_sec), osg::Int64(info.st_ctim.tv_nsec));
}
