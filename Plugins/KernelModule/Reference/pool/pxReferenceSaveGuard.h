#pragma once
#include "model/pxReferenceModel.h"

// Keeps a save of a smart reference from writing over a newer file: one
// that changed on disk since the reference was loaded or last saved.
class pxReferenceSaveGuard {
public:
    // True when the core's own smart file may be written: it is not on disk,
    // no checksum was recorded for it, its content is the recorded one, or
    // the settings ask to overwrite. Otherwise false, after an error that
    // names the file.
    static bool mayOverwrite(const ExtReferencePtr& core);
};
