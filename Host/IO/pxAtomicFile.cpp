#include "IO/pxAtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t suffixLength = 6; // the XXXXXX of "name.xpb.XXXXXX"
constexpr int ownSlots = 8;

std::atomic<pxAtomicFile::BeforeRenameHook> beforeRename{nullptr};

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::size_t nameLimit(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : std::size_t(NAME_MAX);
}

bool isSuffixCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The names this class gives out first; every writer locks them, so one of
// them without a lock is left behind whatever its age. Random names are
// only the fallback for more writers of one file at once than slots.
std::string ownSuffix(int slot) {
    return "pxtmp" + std::to_string(slot);
}

bool isOwnSuffix(const std::string& suffix) {
    return suffix.size() == suffixLength && suffix.compare(0, 5, "pxtmp") == 0 && suffix[5] >= '0' &&
           suffix[5] < char('0' + ownSlots);
}

// The folders listed for temporary files with other names (random ones, or
// those of the writer this host had before) in this process: leftovers of
// earlier runs are found by the first save into a folder, and a folder of
// many files is not listed again for every save into it. What the listing
// found is kept per folder until it is removed.
std::mutex listedMutex;
std::map<std::string, std::vector<std::string>> listedCandidates;

std::vector<std::string> listedFor(const std::string& folder, const std::string& prefix) {
    std::lock_guard<std::mutex> lock(listedMutex);
    auto found = listedCandidates.find(folder);
    if (found == listedCandidates.end()) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder.c_str());
        // A folder that cannot be listed (not there yet) is listed when it can be.
        if (!dir)
            return {};
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const std::size_t dot = name.rfind('.');
            if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != suffixLength)
                continue;
            const std::string suffix = name.substr(dot + 1);
            if (!isOwnSuffix(suffix) && std::all_of(suffix.begin(), suffix.end(), isSuffixCharacter))
                names.push_back(name);
        }
        ::closedir(dir);
        found = listedCandidates.emplace(folder, std::move(names)).first;
    }
    std::vector<std::string> result;
    for (const std::string& name : found->second)
        if (name.size() == prefix.size() + 1 + suffixLength && name.compare(0, prefix.size(), prefix) == 0 &&
            name[prefix.size()] == '.')
            result.push_back(name);
    return result;
}

void forgetListed(const std::string& folder, const std::string& name) {
    std::lock_guard<std::mutex> lock(listedMutex);
    auto found = listedCandidates.find(folder);
    if (found == listedCandidates.end())
        return;
    auto& names = found->second;
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

// Removes one temporary file when no writer holds it. The lock is taken
// before the name is removed, and a writer checks after taking its own lock
// that its file still has a name: so a file is never removed under a writer
// that holds it, and a writer never goes on with a file that was removed.
bool removeIfStale(const std::string& file, bool ownName) {
    const int candidate = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (candidate < 0)
        return false;
    bool removed = false;
    struct stat held {};
    struct stat named {};
    if (::fstat(candidate, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink > 0 &&
        ::flock(candidate, LOCK_EX | LOCK_NB) == 0) {
        // Another program's writer that does not lock is still writing while
        // its file changes.
        const bool oldEnough =
            ownName || std::time(nullptr) - held.st_mtim.tv_sec >= pxAtomicFile::staleAfterSeconds;
        if (oldEnough && ::lstat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            removed = ::unlink(file.c_str()) == 0;
    }
    ::close(candidate);
    return removed;
}

} // namespace

pxAtomicFile::pxAtomicFile(std::string path) : target(std::move(path)) {}

pxAtomicFile::~pxAtomicFile() {
    cancel();
}

void pxAtomicFile::setBeforeRenameHook(BeforeRenameHook hook) {
    beforeRename.store(hook);
}

std::string pxAtomicFile::temporaryPrefix(const std::string& path) {
    std::string name = nameOf(path);
    const std::size_t limit = nameLimit(folderOf(path));
    const std::size_t room = limit > suffixLength + 1 ? limit - suffixLength - 1 : 1;
    if (name.size() > room) {
        std::size_t cut = room;
        // Back to the start of a character: a UTF-8 continuation byte is 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

int pxAtomicFile::removeStaleTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = temporaryPrefix(path);
    int removed = 0;
    for (int slot = 0; slot < ownSlots; ++slot)
        removed += removeIfStale(join(folder, prefix + "." + ownSuffix(slot)), true) ? 1 : 0;
    for (const std::string& name : listedFor(folder, prefix)) {
        if (removeIfStale(join(folder, name), false)) {
            ++removed;
            forgetListed(folder, name);
        } else if (::access(join(folder, name).c_str(), F_OK) != 0) {
            forgetListed(folder, name);
        }
    }
    return removed;
}

bool pxAtomicFile::fail(int error) {
    errorText = std::strerror(error ? error : EIO);
    return false;
}

bool pxAtomicFile::open() {
    if (fd >= 0)
        return true;
    errorText.clear();
    // A symbolic link stays a link: its target is what gets the new content.
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved)
            return fail(errno);
        target = resolved;
        std::free(resolved);
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    // A file that may not be written is not replaced by one that may.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return fail(errno);
    removeStaleTemporaries(target);
    if (!createTemporary())
        return false;
    // The new file takes the old one's permissions; a new one gets the
    // default of the process (0666 less its umask, as open() gave it).
    if (exists)
        ::fchmod(fd, existing.st_mode & 07777);
    return true;
}

bool pxAtomicFile::createTemporary() {
    const std::string folder = folderOf(target);
    const std::string prefix = join(folder, temporaryPrefix(target)) + ".";
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::minstd_rand random(seed());
    for (int attempt = 0; attempt < ownSlots + 100; ++attempt) {
        std::string suffix;
        if (attempt < ownSlots) {
            suffix = ownSuffix(attempt);
        } else {
            for (std::size_t i = 0; i < suffixLength; ++i)
                suffix += letters[random() % (sizeof letters - 1)];
        }
        const std::string name = prefix + suffix;
        const int created = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created < 0) {
            if (errno == EEXIST)
                continue;
            return fail(errno);
        }
        // Locked at once; a cleaner that took the lock first is removing the
        // file, and one that removed it before the lock left it without a name.
        struct stat own {};
        if (::flock(created, LOCK_EX | LOCK_NB) != 0 || ::fstat(created, &own) != 0 || own.st_nlink == 0) {
            ::close(created);
            continue;
        }
        fd = created;
        temporary = name;
        return true;
    }
    return fail(EEXIST);
}

bool pxAtomicFile::commit() {
    if (fd < 0)
        return fail(EBADF);
    if (::fsync(fd) != 0) {
        const int error = errno;
        cancel();
        return fail(error);
    }
    if (BeforeRenameHook hook = beforeRename.load())
        hook(temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        cancel();
        return fail(error);
    }
    ::close(fd); // releases the lock; the file has its final name
    fd = -1;
    temporary.clear();
    // The rename lives in the folder: until the folder is on disk, a power
    // cut may bring back the old file after a save that returned true.
    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return fail(errno);
    const bool synced = ::fsync(folder) == 0;
    const int error = errno;
    ::close(folder);
    // File systems that cannot sync a folder say so; they keep no such state.
    if (!synced && error != EINVAL && error != ENOTSUP && error != EROFS)
        return fail(error);
    return true;
}

void pxAtomicFile::cancel() {
    if (fd < 0)
        return;
    // Removed while still locked, so that no cleaner takes it for left behind
    // and no writer finds its name taken.
    ::unlink(temporary.c_str());
    ::close(fd);
    fd = -1;
    temporary.clear();
}
