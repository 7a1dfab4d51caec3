#include "pxReferenceStatus.h"

pxFileReferenceStatus::pxFileReferenceStatus(const FileReferencePtr& file) {
    if (file == osg::NullFC)
        return;
    path = file->getPath();
    state = file->getState();
    lastModified = file->getLastModified();
    checksum = file->getChecksum();
    hasPath = !path.empty();
}

pxExtReferenceStatus::pxExtReferenceStatus()
    : smartStatus(std::make_shared<pxFileReferenceStatus>()),
      sourceStatus(std::make_shared<pxFileReferenceStatus>()) {}

pxExtReferenceStatus::pxExtReferenceStatus(const ExtReferencePtr& core)
    : smartStatus(std::make_shared<pxFileReferenceStatus>(core == osg::NullFC ? FileReferencePtr()
                                                                              : core->getSmartFile())),
      sourceStatus(std::make_shared<pxFileReferenceStatus>(core == osg::NullFC ? FileReferencePtr()
                                                                               : core->getSourceFile())) {}
