#pragma once
#include <memory>
#include <string>

#include "model/pxReferenceModel.h"

// The last known state of one referenced file, as the scene recorded it and
// as the background check last found it on disk.
struct pxFileReferenceStatus {
    pxFileReferenceStatus() = default;
    // Copies Path, State, LastModified (with Size and its nanoseconds) and
    // Checksum; a null file gives an
    // empty record.
    explicit pxFileReferenceStatus(const FileReferencePtr& file);
    // The record of a file as the scene holds it. A null file gets the one
    // empty record that all cores without a file of that kind share: it has
    // no path, so it is never refreshed or written, and a new reference costs
    // no record before its files are set.
    static std::shared_ptr<pxFileReferenceStatus> of(const FileReferencePtr& file);

    // lastModified (with size and nanoseconds), state and checksum are
    // refreshed by the background check; they are read and written only while
    // the pool's mutex is held.
    osg::UInt64 lastModified = 0;
    // With lastModified, from the same stat (FileReference::UnknownSize when
    // the record does not know them).
    osg::UInt64 size = FileReference::UnknownSize;
    osg::UInt32 nanoseconds = 0;
    // Never changes after construction, like hasPath.
    std::string path;
    osg::UInt32 state = 0;
    osg::UInt32 checksum = 0;
    bool hasPath = false;
};

// The state of both files of one reference core. Both records always exist;
// a core without a file of that kind has an empty one.
struct pxExtReferenceStatus {
    pxExtReferenceStatus();
    explicit pxExtReferenceStatus(const ExtReferencePtr& core);

    std::shared_ptr<pxFileReferenceStatus> smartStatus;
    std::shared_ptr<pxFileReferenceStatus> sourceStatus;
    // The container ids of the file references the records were made from
    // (0: none), so that the pool sees when a core takes another one.
    osg::UInt32 smartFileId = 0;
    osg::UInt32 sourceFileId = 0;
};
