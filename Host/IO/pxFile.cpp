#include "pxFile.h"

#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>
// On x86 the library picks the widest vector unit of the machine at run time;
// the checksum is the same either way.
#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<xxh_x86dispatch.h>)
#include <xxh_x86dispatch.h>
#endif

#include "pxLog.h"

namespace {

// Reading from the page cache is a copy at memory speed, and the hash of a
// chunk that has just been copied runs from the processor's cache. A chunk of
// 1 MiB still stays in that cache, and it needs an eighth of the system calls
// of 128 KiB, each of which costs the time of hashing several KiB. Overlapping
// the read and the hash on two threads was measured slower: the hashing thread
// then reads every byte from another core's cache, which is no faster than
// memory. The buffer is reused, so the bytes are never copied a second time.
constexpr std::size_t readChunk = std::size_t(1) << 20;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

class HashState {
public:
    HashState() : state(XXH3_createState()) {}
    ~HashState() { XXH3_freeState(state); }
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;
    XXH3_state_t* get() const { return state; }

private:
    XXH3_state_t* state;
};

// Folds the 64-bit digest to the 32 bits the scene stores; 0 is reserved for
// "no checksum recorded", so a real file never gets it.
osg::UInt32 fold(XXH64_hash_t digest) {
    osg::UInt32 value = osg::UInt32(digest) ^ osg::UInt32(digest >> 32);
    return value == 0 ? 1 : value;
}

} // namespace

bool pxFile::exists(const std::string& path, bool allowDirectory, bool logMissing) {
    struct stat info;
    bool found = !path.empty() && ::stat(path.c_str(), &info) == 0 &&
                 (S_ISREG(info.st_mode) || (allowDirectory && S_ISDIR(info.st_mode)));
    if (!found && logMissing)
        pxLog::warning("pxFile: '%s' does not exist", path.c_str());
    return found;
}

bool pxFile::isRegularFile(const std::string& path) {
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

osg::UInt32 pxFile::getChecksum(const std::string& path, int seed) {
    return getChecksum(path, seed, nullptr);
}

osg::UInt32 pxFile::getChecksum(const std::string& path, int seed, const std::atomic<bool>* stop) {
    // Only regular files are read: opening a named pipe waits for a writer
    // for ever, and a device or socket has no content to compare. The look
    // before the open keeps devices closed; the non-blocking open and the
    // second look catch a file that was replaced in between.
    if (!isRegularFile(path))
        return 0;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    FileDescriptor file(fd);
    if (file.get() < 0)
        return 0;
    struct stat info;
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    HashState hash;
    if (!hash.get() || XXH3_64bits_reset_withSeed(hash.get(), XXH64_hash_t(unsigned(seed))) == XXH_ERROR)
        return 0;
    std::vector<char> buffer(readChunk);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return 0; // stopped: no checksum rather than one of part of the file
        ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0; // a file that cannot be read to its end has no checksum
        }
        XXH3_64bits_update(hash.get(), buffer.data(), std::size_t(n));
    }
    return fold(XXH3_64bits_digest(hash.get()));
}

std::string pxFile::getOwner(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::string();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (std::size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !result || !result->pw_name)
        return std::string();
    return std::string(result->pw_name);
}

std::string pxFile::getFileName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

std::string pxFile::getBaseName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).baseName().toStdString();
}
