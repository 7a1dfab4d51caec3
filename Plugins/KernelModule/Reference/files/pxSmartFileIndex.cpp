/*
 * Keeps one record per core and mirrors it in reverse maps: a core id stands in either byPath or
 * unkeyed, and also in byFile when its file id is not 0. Replacing a record erases the old one
 * first, and erasing reads the stored path and file id to find the entries to take out, so the
 * record itself goes last.
 */
#include "files/pxSmartFileIndex.h"

#include <algorithm>
#include <iterator>

#include "model/pxReferencePath.h"

namespace {

// Drops a key along with its last id, so a key that is found has at least one core and old paths
// don't pile up.
template <class Map, class Key> void eraseFrom(Map& map, const Key& key, osg::UInt32 coreId) {
    auto it = map.find(key);
    if (it == map.end())
        return;
    it->second.erase(coreId);
    if (it->second.empty())
        map.erase(it);
}

} // namespace

void pxSmartFileIndex::set(osg::UInt32 coreId, osg::UInt32 fileId, const std::string& path) {
    auto found = records.find(coreId);
    if (found != records.end() && found->second.fileId == fileId && found->second.path == path)
        return;
    erase(coreId);
    Record record;
    record.fileId = fileId;
    record.path = path;
    record.keyed = isCleanAbsolutePath(path);
    if (record.keyed)
        byPath[path].insert(coreId);
    else
        unkeyed.insert(coreId);
    if (fileId != 0)
        byFile[fileId].insert(coreId);
    records.emplace(coreId, std::move(record));
}

void pxSmartFileIndex::erase(osg::UInt32 coreId) {
    auto it = records.find(coreId);
    if (it == records.end())
        return;
    if (it->second.keyed)
        eraseFrom(byPath, it->second.path, coreId);
    else
        unkeyed.erase(coreId);
    if (it->second.fileId != 0)
        eraseFrom(byFile, it->second.fileId, coreId);
    records.erase(it);
}

void pxSmartFileIndex::clear() {
    records.clear();
    byPath.clear();
    unkeyed.clear();
    byFile.clear();
}

std::vector<osg::UInt32> pxSmartFileIndex::usersOf(osg::UInt32 fileId) const {
    auto it = byFile.find(fileId);
    if (it == byFile.end())
        return {};
    return std::vector<osg::UInt32>(it->second.begin(), it->second.end());
}

bool pxSmartFileIndex::candidates(const std::string& path, std::vector<osg::UInt32>& out) const {
    out.clear();
    if (!isCleanAbsolutePath(path))
        return false;
    auto it = byPath.find(path);
    if (it == byPath.end()) {
        out.assign(unkeyed.begin(), unkeyed.end());
        return true;
    }
    // Both sets are sorted, which set_union needs and which keeps the result ascending: 3 and 9
    // under the path with 5 unkeyed give 3, 5, 9.
    std::set_union(it->second.begin(), it->second.end(), unkeyed.begin(), unkeyed.end(),
                   std::back_inserter(out));
    return true;
}
