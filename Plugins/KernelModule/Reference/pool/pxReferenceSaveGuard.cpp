#include "pool/pxReferenceSaveGuard.h"

#include "IO/pxFile.h"
#include "Kernel/pxLog.h"
#include "model/pxReferenceSettings.h"

bool pxReferenceSaveGuard::mayOverwrite(const ExtReferencePtr& core) {
    if (core == osg::NullFC || core->getSmartFile() == osg::NullFC)
        return true;
    const FileReferencePtr smart = core->getSmartFile();
    const std::string path = smart->getPath();
    // Nothing recorded, nothing on disk: there is nothing to keep.
    if (path.empty() || smart->getChecksum() == 0 || !pxFile::exists(path, false, false))
        return true;
    if (pxReferenceSettings::instance().getOverwriteChangedFiles())
        return true;
    // The content decides, not the time: a write within the second of the
    // last save leaves the time as it was, and a file only touched is not newer.
    if (pxFile::getChecksum(path, 0) == smart->getChecksum())
        return true;
    pxLog::error("Save: Can't write file %s: changed on disk since it was loaded; reload it or save it under "
                 "another name.",
                 path.c_str());
    return false;
}
