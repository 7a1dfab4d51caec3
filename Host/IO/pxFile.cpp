#include "IO/pxFile.h"

#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "IO/pxChecksumStream.h"
#include "IO/pxFileIdentity.h"
#include "Kernel/pxLog.h"

namespace {

// Reading from the page cache is a copy at memory speed, and the hash of a
// chunk that has just been copied runs from the processor's cache. A chunk of
// 1 MiB still stays in that cache, and it needs an eighth of the system calls
// of 128 KiB, each of which costs the time of hashing several KiB; chunks of
// 64 to 256 KiB, which the core's own cache holds whole, were measured no
// faster, as the system calls eat what the hash gains. Overlapping the read
// and the hash on two threads, or a second thread reading ahead so that the
// copy comes from the shared cache, was measured slower on a busy machine:
// the hashing thread then reads every byte from another core's cache, and the
// second reader's memory traffic slows the first.
constexpr std::size_t readChunk = std::size_t(1) << 20;

// The read buffer of the calling thread, page aligned and kept between calls:
// a fresh buffer would be mapped and zeroed page by page on every call, which
// for a small file costs more than reading it. The alignment is part of the
// speed: the kernel's copy into a buffer that starts 8 to 24 bytes into a page,
// where the allocator puts a block of 1 MiB that it maps on its own, was
// measured five to eight times slower than into one that starts on the page.
char* threadReadBuffer() {
    struct Buffer {
        char* bytes = static_cast<char*>(std::aligned_alloc(4096, readChunk));
        ~Buffer() { std::free(bytes); }
    };
    thread_local Buffer buffer;
    return buffer.bytes;
}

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

    pxChecksumStream hash(seed);
    if (!hash.isValid())
        return 0;
    char* buffer = threadReadBuffer();
    if (!buffer)
        return 0;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return 0; // stopped: no checksum rather than one of part of the file
        ssize_t n = ::read(file.get(), buffer, readChunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0; // a file that cannot be read to its end has no checksum
        }
        hash.update(buffer, std::size_t(n));
    }
    return hash.value();
}

osg::UInt32 pxFile::getChecksum(const std::string& path, osg::UInt32 known,
                                const pxFileIdentity& knownVersion) {
    if (known != 0 && knownVersion.isValid() && pxFileIdentity::ofPath(path) == knownVersion)
        return known;
    return getChecksum(path, 0);
}

std::string pxFile::getOwner(const std::string& path) {
    struct stat info;
    if (path.empty() || ::stat(path.c_str(), &info) != 0)
        return std::string();
    return getUserName(info.st_uid);
}

std::string pxFile::getUserName(unsigned int uid) {
    // The user data base is read once per owner: a look-up reads it whole,
    // and stamping a project's references asks for the same owner each time.
    static std::mutex cacheMutex;
    static std::map<unsigned int, std::string> names;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto known = names.find(uid);
        if (known != names.end())
            return known->second;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    int rc;
    while ((rc = ::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &result)) == ERANGE &&
           buffer.size() < (std::size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (rc != 0 || !result || !result->pw_name)
        return std::string(); // not kept: the data base may be reachable next time
    const std::string name(result->pw_name);
    std::lock_guard<std::mutex> lock(cacheMutex);
    names.emplace(uid, name);
    return name;
}

std::string pxFile::getFileName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

std::string pxFile::getBaseName(const std::string& path) {
    return QFileInfo(QString::fromStdString(path)).baseName().toStdString();
}
