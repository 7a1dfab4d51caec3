#pragma once
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/pxReferenceModel.h"

// Which smart file objects of the pool stand under which smart file path, so
// that finding another reference of the same file looks at the few objects
// with that path instead of at every object. Kept current by the pool where
// objects come and go and where a core or its file reference is edited.
//
// Only clean absolute paths are keyed: the same file under such a path is the
// same text. Every other path (relative, with "." or "..", empty) may name a
// clean one depending on the working folder, so its objects are candidates of
// every search.
class pxSmartFileIndex {
public:
    // Records that the object of coreId now has path, read from the file
    // reference fileId (0: none); replaces what was recorded for coreId.
    void set(osg::UInt32 coreId, osg::UInt32 fileId, const std::string& path);
    void erase(osg::UInt32 coreId);
    void clear();

    // The cores whose recorded file reference is fileId.
    std::vector<osg::UInt32> usersOf(osg::UInt32 fileId) const;

    // The cores, ascending, whose object may have the given path. False when
    // path is not clean absolute: then any object may match and the caller
    // looks at all of them.
    bool candidates(const std::string& path, std::vector<osg::UInt32>& out) const;

private:
    struct Record {
        osg::UInt32 fileId = 0;
        std::string path;
        bool keyed = false;
    };
    std::unordered_map<osg::UInt32, Record> records;
    std::unordered_map<std::string, std::set<osg::UInt32>> byPath;
    std::set<osg::UInt32> unkeyed;
    std::unordered_map<osg::UInt32, std::set<osg::UInt32>> byFile;
};
