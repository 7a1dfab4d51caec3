#pragma once
#include <string>

#include "Services/pxReferenceTypes.h"

// Where an export puts the files of smart references that have none yet.
struct ExportSettings {
    pxReferenceTypes::ExportLocation location = pxReferenceTypes::NextToSource;
    std::string customExportPath; // the user's export folder (UTF-8)
    std::string masterFile;       // new paths are made absolute against it; empty: the project file
};
