#pragma once
#include <string>

// How the references inside content that has just come into the scene are brought up to date.
struct ImportOptions {
    bool skipReferenceChildren = false;   // do not visit the children of a handled reference
    bool unusedFlag = false;              // kept for callers that set it; nothing reads it
    bool checkAssemblyReferences = false; // load only files whose metadata lists assembly references
    bool keepUnloaded = false;            // a reference stored as not loaded stays unloaded
    bool skipRoot = false;                // the start node itself is not loaded
    bool loadSmartReferences = false;     // load smart references
    std::string fileName;                 // the file the content came from (UTF-8); may be empty
};
