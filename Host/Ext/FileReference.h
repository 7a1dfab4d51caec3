#pragma once
#include <string>
#include <vector>

#include "OSGFieldContainer.h"

namespace osg {

class FileReference;
class ExtReference;
using FileReferencePtr = FCPtr<FileReference>;

class FileReferenceBase {
public:
    static constexpr BitVector PathFieldMask = BitVector(1) << 0;
    static constexpr BitVector RelativePathFieldMask = BitVector(1) << 1;
    static constexpr BitVector OwnerFieldMask = BitVector(1) << 2;
    static constexpr BitVector ChecksumFieldMask = BitVector(1) << 3;
    static constexpr BitVector LastModifiedFieldMask = BitVector(1) << 4;
    static constexpr BitVector ImportDateFieldMask = BitVector(1) << 5;
    static constexpr BitVector StateFieldMask = BitVector(1) << 6;

    static FileReferencePtr create();
};

// The description of one referenced file.
class FileReference : public FieldContainer, public FileReferenceBase {
    OSG_CONTAINER_TYPE(FileReference)
public:
    using UpdateCallback = std::function<void(const FileReferencePtr&)>;
    // Called after every edit of any file reference.
    static void setUpdateInPoolCallback(UpdateCallback cb);

    const std::string& getPath() const { return _path; }
    void setPath(const std::string& v) { _path = v; }
    const std::string& getRelativePath() const { return _relativePath; }
    void setRelativePath(const std::string& v) { _relativePath = v; }
    const std::string& getOwner() const { return _owner; }
    void setOwner(const std::string& v) { _owner = v; }
    UInt32 getChecksum() const { return _checksum; }
    void setChecksum(UInt32 v) { _checksum = v; }
    UInt64 getLastModified() const { return _lastModified; }
    void setLastModified(UInt64 v) { _lastModified = v; }
    UInt64 getImportDate() const { return _importDate; }
    void setImportDate(UInt64 v) { _importDate = v; }
    UInt32 getState() const { return _state; }
    void setState(UInt32 v) { _state = v; }

    // The reference cores that hold this file reference.
    const std::vector<ExtReference*>& getUsers() const { return _users; }

    void changed(BitVector whichField, UInt32 origin) override;

protected:
    friend class FileReferenceBase;
    FileReference() = default;

private:
    friend class ExtReference;
    std::string _path;
    std::string _relativePath;
    std::string _owner;
    UInt32 _checksum = 0;
    UInt64 _lastModified = 0;
    UInt64 _importDate = 0;
    UInt32 _state = 0;
    std::vector<ExtReference*> _users;
};

} // namespace osg
