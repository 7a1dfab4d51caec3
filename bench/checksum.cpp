// The checksum of a 256 MiB file, against a plain loop that reads the file.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "IO/pxFile.h"
#include "benchMain.h"
#include "referenceBenchScene.h"

namespace {

// Times pxFile::getChecksum in turns with a bare read loop over one generated file. main writes
// the file into a temporary folder, stores its name in path() for both benchmarks and takes one
// trial checksum before any timing. The folder object lives until main returns, so the file is
// there for every turn.
constexpr std::size_t fileSize = std::size_t(256) << 20;

std::string& path() {
    static std::string p;
    return p;
}

void readFile(benchmark::State& state) {
    std::vector<char> buffer(std::size_t(1) << 20);
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
        int fd = ::open(path().c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        // Adds what each read really delivered, so short reads count correctly; 0 at the end of
        // the file or -1 on an error ends the loop.
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            total += std::size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize));
}

void checksum(benchmark::State& state) {
    osg::UInt32 value = 0;
    for (auto _ : state) {
        value = pxFile::getChecksum(path(), 0);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileSize));
}

} // namespace

BENCHMARK(readFile)->Unit(benchmark::kMillisecond);
BENCHMARK(checksum)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    path() = dir.filePath("large.bin").toStdString();
    {
        std::vector<char> block(std::size_t(1) << 20);
        // A fixed seed gives the same content on every run. The unsigned product wraps at 32 bits,
        // and the top byte is used because the low bits of such a generator repeat after short
        // periods.
        std::uint32_t x = 12345;
        for (char& c : block)
            c = char((x = x * 1103515245u + 12345u) >> 24);
        int fd = ::open(path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return 1;
        for (std::size_t written = 0; written < fileSize; written += block.size()) {
            // Numbers the blocks so that no two are equal: at written = 3 MiB the shift gives 3,
            // and the last of the 256 blocks gets 255, which still fits one byte.
            block[0] = char(written >> 20);
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                return 1;
        }
        ::close(fd);
    }
    // Reads the whole file once; a result of 0 ends the run before anything is timed.
    if (pxFile::getChecksum(path(), 0) == 0)
        return 1;

    benchmain::Turns turns(argc, argv);
    turns.byTurns("readFile", "checksum", 5);
    const double baseline = turns.time("readFile");
    const double measured = turns.time("checksum");
    benchmain::printRatio("checksum", measured, baseline);
    return 0;
}
