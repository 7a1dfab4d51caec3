/*
 * Extracts the list of source paths from a project file's metadata section. The checks run as one
 * chain in which the first failure sets the reason, and an empty reason afterwards means the text
 * can be split.
 */
#include "IO/pxMetaDataReader.h"

#include "IO/pxSectionFileReader.h"
#include "Kernel/pxLog.h"

bool pxMetaDataReader::read(const std::string& utf8Path) {
    using namespace pxSectionFile;
    // Cleared first, so a failed read leaves no paths from an earlier file.
    references.clear();
    pxSectionFileReader file;
    std::string reason;
    std::string text;
    if (!file.open(utf8Path)) {
        reason = file.error();
    } else if (file.kind() != Kind::Project) {
        reason = "not a project file";
    } else if (const pxSectionFileReader::Section* meta = file.find(metadataSection)) {
        if (!file.read(*meta, text))
            reason = file.error();
    } else {
        reason = "the file has no metadata section";
    }
    if (!reason.empty()) {
        pxLog::error("Can't read the metadata of '%s': %s", utf8Path.c_str(), reason.c_str());
        return false;
    }
    // One path per line; the last line ends with a line break too.
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos)
            end = text.size();
        // Empty lines are skipped: "a\n\nb\n" gives a and b.
        if (end > from)
            references.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return true;
}

const std::vector<std::string>& pxMetaDataReader::getAssemblyFileReferences() const {
    return references;
}
