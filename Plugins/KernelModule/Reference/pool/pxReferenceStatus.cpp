/*
 * Turns file references into plain records that can be compared and refreshed apart from the scene
 * objects. Both constructors of the per-core status get their records through the same factory, so
 * neither pointer starts out null and readers need no null test.
 */
#include "pool/pxReferenceStatus.h"

pxFileReferenceStatus::pxFileReferenceStatus(const FileReferencePtr& file) {
    if (file == osg::NullFC)
        return;
    path = file->getPath();
    state = file->getState();
    lastModified = file->getLastModified();
    size = file->getSize();
    nanoseconds = file->getLastModifiedNanoseconds();
    checksum = file->getChecksum();
    hasPath = !path.empty();
}

std::shared_ptr<pxFileReferenceStatus> pxFileReferenceStatus::of(const FileReferencePtr& file) {
    // Built once, on the first call, and shared from then on; writing to it would show up in every
    // core that lacks a file.
    static const std::shared_ptr<pxFileReferenceStatus> empty = std::make_shared<pxFileReferenceStatus>();
    return file == osg::NullFC ? empty : std::make_shared<pxFileReferenceStatus>(file);
}

pxExtReferenceStatus::pxExtReferenceStatus()
    : smartStatus(pxFileReferenceStatus::of(FileReferencePtr())),
      sourceStatus(pxFileReferenceStatus::of(FileReferencePtr())) {}

// The initialisers test core themselves because they run before the check in the body.
pxExtReferenceStatus::pxExtReferenceStatus(const ExtReferencePtr& core)
    : smartStatus(pxFileReferenceStatus::of(core == osg::NullFC ? FileReferencePtr() : core->getSmartFile())),
      sourceStatus(
          pxFileReferenceStatus::of(core == osg::NullFC ? FileReferencePtr() : core->getSourceFile())) {
    if (core == osg::NullFC)
        return;
    if (core->getSmartFile() != osg::NullFC)
        smartFileId = core->getSmartFile()->getId();
    if (core->getSourceFile() != osg::NullFC)
        sourceFileId = core->getSourceFile()->getId();
}
