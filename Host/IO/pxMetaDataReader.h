#pragma once
#include <string>
#include <vector>

// Reads the metadata of a project file (its header and metadata section,
// never the scene).
class pxMetaDataReader {
public:
    // False, with one host error log line, when the file cannot be read, is
    // no project file or has no valid metadata section.
    bool read(const std::string& utf8Path);
    // The source paths of the imported content inside the project, in the
    // order they were written; empty before a successful read.
    const std::vector<std::string>& getAssemblyFileReferences() const;

private:
    std::vector<std::string> references;
};
