#include "pxSceneFileSaver.h"

#include "pxLog.h"
#include "pxSceneEncoder.h"
#include "pxSectionFileWriter.h"
#include "pxSmartReferenceStash.h"

namespace {
// The last successful save; main thread only, like every save.
struct LastWrite {
    std::string path;
    osg::UInt32 checksum = 0;
    pxFileIdentity version;
};
LastWrite& lastWrite() {
    static LastWrite* last = new LastWrite;
    return *last;
}
} // namespace

bool pxSceneFileSaver::lastWritten(const std::string& utf8Path, osg::UInt32& checksum,
                                   pxFileIdentity& version) {
    const LastWrite& last = lastWrite();
    if (last.path != utf8Path || last.checksum == 0 || !last.version.isValid())
        return false;
    checksum = last.checksum;
    version = last.version;
    return true;
}

bool pxSceneFileSaver::save(const osg::NodePtr& node, const std::string& utf8Path, pxSectionFile::Kind kind,
                            bool compress, const pxSmartReferenceStash* stash) {
    using namespace pxSectionFile;
    if (utf8Path.empty()) {
        pxLog::error("Can't write file '': no file name given");
        return false;
    }
    pxSceneEncoder encoder;
    if (!encoder.encode(node, compress)) {
        pxLog::error("Can't write file '%s': %s", utf8Path.c_str(), encoder.error().c_str());
        return false;
    }
    pxSectionFileWriter writer(kind);
    // Both parts stay in the encoder until written: the containers are not copied.
    writer.addPieces(sceneSection,
                     {{encoder.scenePrefix.data(), encoder.scenePrefix.size(), 0},
                      {encoder.scene.data(), encoder.scene.size(), encoder.scenePrefix.size()}},
                     encoder.scenePrefix.size() + encoder.scene.size());
    writer.addPieces(bulkSection, std::move(encoder.bulk), encoder.bulkSize);
    if (kind == Kind::Project) {
        std::string lines;
        for (const std::string& path : encoder.assemblyReferences)
            lines.append(path).push_back('\n');
        writer.addSection(metadataSection, std::move(lines));
    }
    if (stash) {
        for (const pxSmartReferenceStash::Section& s : stash->getSections()) {
            // This version writes its own sections itself, fresh.
            if (s.name != sceneSection && s.name != bulkSection && s.name != metadataSection)
                writer.addSection(s.name, s.bytes);
        }
    }
    lastWrite() = LastWrite();
    if (!writer.write(utf8Path)) {
        pxLog::error("Can't write file '%s': %s", utf8Path.c_str(), writer.error().c_str());
        return false;
    }
    lastWrite() = {utf8Path, writer.writtenChecksum(), writer.writtenVersion()};
    return true;
}
