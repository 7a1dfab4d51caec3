#pragma once
#include "IO/pxFileIdentity.h"
#include "OpenSG/OSGBase.h"

// What a save wrote: whether it succeeded, the checksum of the file (as
// pxFile::getChecksum gives it, from the bytes as they went out) and the
// version of the file they went into. Lets a caller record the checksum of
// what it just wrote without reading the file again. Converts to bool, so
// that a caller that only asks whether the save succeeded reads as before.
struct pxSaveResult {
    bool ok = false;
    osg::UInt32 checksum = 0; // 0 when the save failed
    pxFileIdentity version;   // invalid when the file could not be told apart

    // Whether the checksum and the version describe the file written.
    bool knowsFile() const { return ok && checksum != 0 && version.isValid(); }
    operator bool() const { return ok; }
};
