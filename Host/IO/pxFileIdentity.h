#pragma once
#include <string>

#include "OpenSG/OSGBase.h"

struct stat;

// Tells one version of a file from another without reading it: device,
// inode, size and the modification and status-change times to the
// nanosecond. A write, a truncation or a replacement by another file (the
// atomic saves write a new file and rename it) changes at least one of them.
// Default-constructed, it names no file.
class pxFileIdentity {
public:
    pxFileIdentity() = default;

    // The file at path, following symbolic links; invalid when it cannot be stat'ed.
    static pxFileIdentity ofPath(const std::string& path);
    // The open file descriptor's file.
    static pxFileIdentity ofDescriptor(int fd);
    // The file a stat() or fstat() just described.
    static pxFileIdentity ofStat(const struct stat& info);

    bool isValid() const { return valid; }
    osg::UInt64 getSize() const { return size; }
    osg::Int64 getModifiedSeconds() const { return modifiedSeconds; }
    osg::Int64 getModifiedNanoseconds() const { return modifiedNanoseconds; }
    // Two invalid identities are never equal: no file is no known version.
    bool operator==(const pxFileIdentity& other) const;
    bool operator!=(const pxFileIdentity& other) const { return !(*this == other); }
    // The same file with the same content times, whatever happened to its
    // status-change time (a rename changes it, a write changes the others too).
    bool isSameFileAndContent(const pxFileIdentity& other) const {
        return valid && other.valid && device == other.device && inode == other.inode && size == other.size &&
               modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
    }

    static pxFileIdentity fromFields(osg::UInt64 device, osg::UInt64 inode, osg::UInt64 size,
                                     osg::Int64 modifiedSeconds, osg::Int64 modifiedNanoseconds,
                                     osg::Int64 changedSeconds, osg::Int64 changedNanoseconds);

private:
    bool valid = false;
    osg::UInt64 device = 0;
    osg::UInt64 inode = 0;
    osg::UInt64 size = 0;
    osg::Int64 modifiedSeconds = 0;
    osg::Int64 modifiedNanoseconds = 0;
    osg::Int64 changedSeconds = 0;
    osg::Int64 changedNanoseconds = 0;
};
