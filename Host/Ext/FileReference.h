#pragma once
#include <string>
#include <vector>

#include "OpenSG/OSGFieldContainer.h"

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
    static constexpr BitVector SizeFieldMask = BitVector(1) << 7;
    static constexpr BitVector LastModifiedNanosecondsFieldMask = BitVector(1) << 8;

    // The Size of a record that does not know it: one stored before sizes
    // were kept, or one whose time was set without it.
    static constexpr UInt64 UnknownSize = ~UInt64(0);

    static FileReferencePtr create();
};

// The description of one referenced file.
class FileReference : public FieldContainer, public FileReferenceBase {
    OSG_CONTAINER_TYPE(FileReference)
public:
    using UpdateCallback = std::function<void(const FileReferencePtr&)>;
    // Called after an edit of a file reference that changed the value of at
    // least one of its fields since the last edit. The edit's change
    // notification goes out either way; the pool only needs to hear of new
    // values, and an edit that writes back what was there (a state update of
    // a file that is as it was) would only rebuild the same records.
    static void setUpdateInPoolCallback(UpdateCallback cb);

    const std::string& getPath() const { return _path; }
    void setPath(const std::string& v) { assign(_path, v); }
    const std::string& getRelativePath() const { return _relativePath; }
    void setRelativePath(const std::string& v) { assign(_relativePath, v); }
    const std::string& getOwner() const { return _owner; }
    void setOwner(const std::string& v) { assign(_owner, v); }
    UInt32 getChecksum() const { return _checksum; }
    void setChecksum(UInt32 v) { assign(_checksum, v); }
    UInt64 getLastModified() const { return _lastModified; }
    void setLastModified(UInt64 v) { assign(_lastModified, v); }
    // The file's size and the nanoseconds of its modification time (0 where
    // the file system keeps none) as they were when LastModified was taken:
    // a file rewritten within that second differs in one of them.
    UInt64 getSize() const { return _size; }
    void setSize(UInt64 v) { assign(_size, v); }
    UInt32 getLastModifiedNanoseconds() const { return _lastModifiedNanoseconds; }
    void setLastModifiedNanoseconds(UInt32 v) { assign(_lastModifiedNanoseconds, v); }
    UInt64 getImportDate() const { return _importDate; }
    void setImportDate(UInt64 v) { assign(_importDate, v); }
    UInt32 getState() const { return _state; }
    void setState(UInt32 v) { assign(_state, v); }

    // The reference cores that hold this file reference.
    const std::vector<ExtReference*>& getUsers() const { return _users; }

    void changed(BitVector whichField, UInt32 origin) override;

protected:
    friend class FileReferenceBase;
    FileReference() = default;

private:
    friend class ExtReference;
    template <class T> void assign(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        _unannounced = true;
    }

    std::string _path;
    std::string _relativePath;
    std::string _owner;
    UInt32 _checksum = 0;
    UInt64 _lastModified = 0;
    UInt64 _importDate = 0;
    UInt32 _state = 0;
    UInt64 _size = UnknownSize;
    UInt32 _lastModifiedNanoseconds = 0;
    std::vector<ExtReference*> _users;
    // A field got a new value after the last edit told the pool.
    bool _unannounced = false;
};

} // namespace osg
