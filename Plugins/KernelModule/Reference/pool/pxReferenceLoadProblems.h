#pragma once
#include <string>

#include "model/pxReferenceModel.h"

// Why a smart reference that was to be loaded is not: its file could not be
// read (with the reader's reason), or the reference lies inside content of
// its own file (with the chain of files that leads back). Kept per core, for
// the views that show each reference's state; a later load attempt of the
// reference replaces its record. Main thread only.
class pxReferenceLoadProblems {
public:
    static void setUnreadable(ExtReferencePtr const& core, std::string const& reason);
    static void setCycle(ExtReferencePtr const& core, std::string const& chain);
    static void clear(ExtReferencePtr const& core);
    // The problem of core (NoLoadProblem when none); reason gets its text.
    static pxReferenceTypes::LoadProblem get(ExtReferencePtr const& core, std::string& reason);
};
