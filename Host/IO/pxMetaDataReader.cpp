#include "pxMetaDataReader.h"

#include "pxLog.h"

bool pxMetaDataReader::read(const std::string& utf8Path) {
    references.clear();
    pxLog::error("Metadata: can't read '%s': not implemented yet", utf8Path.c_str());
    return false;
}

const std::vector<std::string>& pxMetaDataReader::getAssemblyFileReferences() const {
    return references;
}
