#include "IO/pxSceneFileSaver.h"

#include <algorithm>
#include <zstd.h>

#include "IO/pxSceneEncoder.h"
#include "IO/pxSectionFileWriter.h"
#include "IO/pxSmartReferenceStash.h"
#include "Kernel/pxLog.h"

namespace {

// Zstandard's fastest level, as for the arrays: saves stay quick.
constexpr int sceneCompressionLevel = 1;

// The scene's two parts as a packed scene section: the raw size, then zstd
// frames of at most packedFrameBytes of the scene each, so that a reader's
// buffers stay small. False (nothing to gain, or a scene that would expand
// beyond the readers' bound) leaves the scene to be stored plain.
bool packScene(const pxByteWriter& prefix, const pxByteWriter& body, std::string& packed) {
    using namespace pxSectionFile;
    const osg::UInt64 raw = osg::UInt64(prefix.size()) + body.size();
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context)
        return false;
    packed.assign(reinterpret_cast<const char*>(&raw), sizeof raw);
    std::string frame(ZSTD_compressBound(packedFrameBytes), '\0');
    bool ok = true;
    for (const pxByteWriter* part : {&prefix, &body}) {
        for (std::size_t at = 0; ok && at < part->size(); at += packedFrameBytes) {
            const std::size_t n = std::min(packedFrameBytes, part->size() - at);
            const std::size_t stored = ZSTD_compressCCtx(context, &frame[0], frame.size(), part->data() + at,
                                                         n, sceneCompressionLevel);
            ok = !ZSTD_isError(stored);
            if (ok)
                packed.append(frame.data(), stored);
        }
    }
    ZSTD_freeCCtx(context);
    return ok && packed.size() < raw && raw <= osg::UInt64(packed.size()) * maxExpansion;
}
} // namespace

pxSaveResult pxSceneFileSaver::save(const osg::NodePtr& node, const std::string& utf8Path,
                                    pxSectionFile::Kind kind, bool compress,
                                    const pxSmartReferenceStash* stash) {
    using namespace pxSectionFile;
    if (utf8Path.empty()) {
        pxLog::error("Can't write file '': no file name given");
        return {};
    }
    pxSceneEncoder encoder;
    if (!encoder.encode(node, compress, compress)) {
        pxLog::error("Can't write file '%s': %s", utf8Path.c_str(), encoder.error().c_str());
        return {};
    }
    pxSectionFileWriter writer(kind);
    std::string packed;
    if (compress && packScene(encoder.scenePrefix, encoder.scene, packed)) {
        // Only files that need it carry the version that can hold it, so
        // that every other file stays readable by hosts before it.
        writer.setMajorVersion(encoder.usesRelativeRefs() ? relativeRefsMajor : packedSceneMajor);
        writer.addSection(packedSceneSection, std::move(packed));
    } else {
        // A plain scene holds plain numbers: encoded again in the rare case
        // that packing did not pay.
        if (encoder.usesRelativeRefs() && !encoder.encode(node, compress, false)) {
            pxLog::error("Can't write file '%s': %s", utf8Path.c_str(), encoder.error().c_str());
            return {};
        }
        // Both parts stay in the encoder until written: the containers are not copied.
        writer.addPieces(sceneSection,
                         {{encoder.scenePrefix.data(), encoder.scenePrefix.size(), 0},
                          {encoder.scene.data(), encoder.scene.size(), encoder.scenePrefix.size()}},
                         encoder.scenePrefix.size() + encoder.scene.size());
    }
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
            if (s.name != sceneSection && s.name != packedSceneSection && s.name != bulkSection &&
                s.name != metadataSection)
                writer.addSection(s.name, s.bytes);
        }
    }
    if (!writer.write(utf8Path)) {
        pxLog::error("Can't write file '%s': %s", utf8Path.c_str(), writer.error().c_str());
        return {};
    }
    pxSaveResult written;
    written.ok = true;
    written.checksum = writer.writtenChecksum();
    written.version = writer.writtenVersion();
    return written;
}
