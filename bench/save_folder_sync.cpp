// What syncing the folder after the rename costs a save: the host's atomic
// writer (temporary file, file synced, renamed, folder synced) against the
// same steps without the folder's sync, on files of a smart reference's size.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "IO/pxAtomicFile.h"
#include "benchMain.h"
#include "fileBenchScene.h"

namespace {
// Times two ways of replacing the same 50 files of 256 KiB, 12.5 MiB a run, and prints how they
// compare. main sets folder and bytes before the benchmarks run, since both sides read them. Both
// write through writeAll to the same target names, so later turns replace the files of earlier
// ones.
constexpr int filesPerRun = 50;
std::string folder;
std::string bytes;

bool writeAll(int fd) {
    for (std::size_t done = 0; done < bytes.size();) {
        // write may take fewer bytes than asked, so the loop goes on from done; zero or an error
        // ends it.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

std::string target(int i) {
    return folder + "/part" + std::to_string(i) + ".xpb";
}

void renameWithoutFolderSync(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < filesPerRun; ++i) {
            const std::string temporary = target(i) + ".pxtmp0";
            // O_EXCL demands a name that is not there yet; the rename below frees it again for the
            // next run.
            const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // The order matters: with the sync before the rename, the final name is not given to
            // data that has yet to reach the disk. The first failure skips the steps after it.
            const bool ok = fd >= 0 && writeAll(fd) && ::fsync(fd) == 0 &&
                            ::rename(temporary.c_str(), target(i).c_str()) == 0;
            if (fd >= 0)
                ::close(fd);
            if (!ok)
                state.SkipWithError("write failed");
        }
    }
}

void atomicFileWithFolderSync(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < filesPerRun; ++i) {
            pxAtomicFile file(target(i));
            if (!file.open() || !writeAll(file.handle()) || !file.commit())
                state.SkipWithError("write failed");
        }
    }
}
} // namespace

BENCHMARK(renameWithoutFolderSync)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(atomicFileWithFolderSync)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    folder = dir.path().toStdString();
    bytes.assign(256 * 1024, '\x5a');

    benchmain::Turns turns(argc, argv);
    turns.byTurns("renameWithoutFolderSync", "atomicFileWithFolderSync", 7);
    const double baseline = turns.time("renameWithoutFolderSync");
    benchmain::printRatio("save_folder_sync", turns.time("atomicFileWithFolderSync"), baseline);
    return 0;
}
