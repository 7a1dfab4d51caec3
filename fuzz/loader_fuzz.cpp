// libFuzzer target: the host's file loader and metadata reader on any bytes,
// and the host's writers and loader on scenes that inputs beginning with a
// program's marker build (see pxSceneProgram.h). A crash, a sanitizer
// report, an allocation beyond libFuzzer's limit, a container left alive
// after a load, a written scene that does not load as it was, or an input
// that takes longer than the time limit (a hang, a quadratic walk) is a
// finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFileIO.h"
#include "IO/pxMetaDataReader.h"
#include "IO/pxSmartReferenceStash.h"
#include "Kernel/pxLog.h"
#include "Materials/pxDefaultEnvironment.h"
#include "OpenSG/OSGFieldContainer.h"
#include "OpenSG/OSGSceneFileHandler.h"
#include "pxSceneProgram.h"

namespace {
std::string inputPath;

template <class T> bool get(const std::string& b, std::uint64_t at, T& v) {
    if (at > b.size() || sizeof v > b.size() - at)
        return false;
    std::memcpy(&v, b.data() + at, sizeof v);
    return true;
}
template <class T> void put(std::string& b, std::uint64_t at, T v) {
    std::memcpy(&b[at], &v, sizeof v);
}

// Mutated bytes almost never carry right checksums, so on their own they
// would test little beyond the checksum test. This copy has every checksum
// that the table of contents lets us find recomputed, so the mutations reach
// the scene decoder.
std::string withChecksumsFixed(std::string b) {
    std::uint64_t tocOffset = 0, tocSize = 0;
    if (!get(b, 16, tocOffset) || !get(b, 24, tocSize) || tocOffset > b.size() ||
        tocSize > b.size() - tocOffset || tocSize < 16)
        return b;
    std::uint32_t count = 0;
    get(b, tocOffset, count);
    std::uint64_t at = tocOffset + 8;
    for (std::uint32_t i = 0; i < count && i < 64; ++i) {
        std::uint64_t offset = 0, size = 0;
        std::uint32_t nameLength = 0;
        if (at + 28 > tocOffset + tocSize - 8 || !get(b, at, offset) || !get(b, at + 8, size) ||
            !get(b, at + 24, nameLength))
            break;
        if (offset <= b.size() && size <= b.size() - offset)
            put(b, at + 16, std::uint64_t(XXH3_64bits(b.data() + offset, size)));
        at = (at + 28 + nameLength + 7) / 8 * 8;
    }
    put(b, tocOffset + tocSize - 8, std::uint64_t(XXH3_64bits(b.data() + tocOffset, tocSize - 8)));
    return b;
}

void loadOnce(const std::string& bytes) {
    std::FILE* f = std::fopen(inputPath.c_str(), "wb");
    if (!f)
        std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);

    const std::size_t before = osg::FieldContainerFactory::the()->getNumContainers();
    {
        pxFastGeometryLoader loader;
        loader.setStashLoadedData(true);
        loader.setMergeMaterials(true);
        osg::NodePtr top = loader.load(inputPath);
        pxMetaDataReader metadata;
        metadata.read(inputPath);
    }
    if (osg::FieldContainerFactory::the()->getNumContainers() != before) {
        std::fprintf(stderr, "containers left alive after a load\n");
        std::abort();
    }
}
[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

// Writes the program's scene as it asks, loads it again and compares. Then
// the file once more with one byte changed where the input's own bytes say
// and its checksums made right again: the structure's file, lying.
void runProgram(const pxSceneProgram::Scene& program, std::uint64_t where) {
    std::string file;
    {
        const std::string path = inputPath + (program.project ? ".xpb" : ".osb");
        const bool written =
            program.project
                ? pxFileIO::saveSmartReference(program.root, path, pxSmartReferenceStash())
                : osg::SceneFileHandler::the()->write(program.root, path.c_str(), program.compress);
        if (!written)
            finding("a built scene could not be written", path);
        pxFastGeometryLoader loader;
        osg::NodePtr loaded = loader.load(path);
        if (loaded == osg::NullFC)
            finding("a written scene does not load", loader.getError());
        const std::vector<std::string> built = pxSceneProgram::describe(program.root);
        const std::vector<std::string> read = pxSceneProgram::describe(loaded);
        if (built != read) {
            std::size_t at = 0;
            while (at < built.size() && at < read.size() && built[at] == read[at])
                ++at;
            finding("a written scene loads otherwise", "node " + std::to_string(at) + ": " +
                                                           (at < built.size() ? built[at] : "-") + " / " +
                                                           (at < read.size() ? read[at] : "-"));
        }
        std::FILE* f = std::fopen(path.c_str(), "rb");
        char buffer[1 << 16];
        for (std::size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            file.append(buffer, n);
        if (f)
            std::fclose(f);
        std::remove(path.c_str());
    }
    if (file.size() > 64) {
        const std::size_t at = 32 + std::size_t(where % (file.size() - 64));
        file[at] = char(file[at] ^ (1 + (where >> 32) % 255));
        loadOnce(withChecksumsFixed(file));
    }
}

std::vector<char*> arguments;
std::string timeoutFlag = "-timeout=20";

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A hang or a walk that grows with the square of the scene is a finding
    // too: without a limit of its own libFuzzer waits twenty minutes.
    bool timed = false;
    for (int i = 1; i < *argc; ++i)
        timed = timed || std::strncmp((*argv)[i], "-timeout=", 9) == 0;
    if (!timed) {
        arguments.assign(*argv, *argv + *argc);
        arguments.insert(arguments.begin() + 1, &timeoutFlag[0]);
        arguments.push_back(nullptr);
        *argc += 1;
        *argv = arguments.data();
    }
    pxLog::setSink([](pxLog::Level, const std::string&) {});
    pxDefaultEnvironment::getDefault(); // lives for the process; made before counting
    const char* tmp = std::getenv("TMPDIR");
    inputPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxfuzz-input-" + std::to_string(getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == pxSceneProgram::marker) {
        const std::size_t before = osg::FieldContainerFactory::the()->getNumContainers();
        runProgram(pxSceneProgram::build(data, size), XXH3_64bits(data, size));
        if (osg::FieldContainerFactory::the()->getNumContainers() != before)
            finding("containers left alive after a program", std::to_string(size) + " bytes");
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    loadOnce(bytes);
    const std::string fixed = withChecksumsFixed(bytes);
    if (fixed != bytes)
        loadOnce(fixed);
    return 0;
}
