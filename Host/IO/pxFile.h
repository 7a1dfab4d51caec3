#pragma once
#include <atomic>
#include <string>

#include "OpenSG/OSGBase.h"

class pxFileIdentity;

// File helpers of the host. Paths are UTF-8.
class pxFile {
public:
    // Whether a file (or, with allowDirectory, also a folder) exists at path;
    // symbolic links count by their target. With logMissing a missing file
    // is written to the host log as a warning.
    static bool exists(const std::string& path, bool allowDirectory = false, bool logMissing = false);

    // The checksum of the file's bytes. 0 when the file cannot be read; a
    // readable file never has the checksum 0, because 0 means "no checksum
    // recorded" wherever checksums are stored. seed is mixed into the hash;
    // stored checksums use 0.
    // Only regular files are read; anything else (a folder, a named pipe, a
    // device, a socket) has no checksum and is not opened.
    static osg::UInt32 getChecksum(const std::string& path, int seed = 0);
    // The same, stopped between two reads when *stop comes true: the result is
    // then 0, never the checksum of part of the file.
    static osg::UInt32 getChecksum(const std::string& path, int seed, const std::atomic<bool>* stop);

    // Whether path names a regular file (symbolic links count by their target).
    static bool isRegularFile(const std::string& path);
    // getChecksum(path, 0), taken as known when the file at path is still
    // the version knownVersion names (a reader that hashed the bytes it
    // read); otherwise, or when known is 0, the file is read again.
    static osg::UInt32 getChecksum(const std::string& path, osg::UInt32 known,
                                   const pxFileIdentity& knownVersion);

    // The user name of the file's owner, empty when unknown.
    static std::string getOwner(const std::string& path);
    // The name of the user with that id, as getOwner gives it for a file of theirs.
    static std::string getUserName(unsigned int uid);

    // The last component of path ("/a/b/c.tar.gz" -> "c.tar.gz").
    static std::string getFileName(const std::string& path);

    // The file name up to its first dot ("/a/b/c.tar.gz" -> "c").
    static std::string getBaseName(const std::string& path);
};
