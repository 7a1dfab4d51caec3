/*
 * Keeps two values about an import on an attachment; the setters only store and notify nobody.
 */
#pragma once
#include <string>

#include "OpenSG/OSGAttachment.h"

namespace osg {

class FileInfo;
using FileInfoPtr = FCPtr<FileInfo>;

// The record of an imported file, attached to the node the import produced.
class FileInfo : public Attachment {
    OSG_CONTAINER_TYPE(FileInfo)
public:
    // Each mask is one separate bit, so they combine: 2 | 4 = 6 names both fields.
    static constexpr BitVector FileNameFieldMask = BitVector(1) << 1;
    static constexpr BitVector ImportDateFieldMask = BitVector(1) << 2;

    static FileInfoPtr create() { return FileInfoPtr(new FileInfo); }
    const std::string& getFileName() const { return _fileName; }
    void setFileName(const std::string& v) { _fileName = v; }
    UInt64 getImportDate() const { return _importDate; }
    void setImportDate(UInt64 v) { _importDate = v; }

protected:
    // Protected, so outside code gets instances from create(), already held by a pointer.
    FileInfo() = default;

private:
    std::string _fileName;
    UInt64 _importDate = 0;
};

} // namespace osg
