#pragma once
#include <string>

// Writes a file so that its path holds the old content or the whole new one,
// through a crash or a power cut as well: the bytes go to a temporary file
// beside the target, which is synced, renamed over the target, and then the
// folder is synced so that the rename itself is on disk when commit()
// returns true.
//
// The temporary file is named after the target, "name.xpb.XXXXXX", cut so
// that it stays within the file system's name limit however long the
// target's name is. A writer holds an advisory lock (flock) on its temporary
// file from the moment it exists until it is renamed or removed. A save that
// was killed leaves its temporary file behind without a lock: the next save
// of the same file removes it (see removeStaleTemporaries).
//
// Paths are passed to the system as the bytes they are. Main thread use;
// one object writes one file once.
class pxAtomicFile {
public:
    explicit pxAtomicFile(std::string path);
    // An open, uncommitted file is cancelled.
    ~pxAtomicFile();
    pxAtomicFile(const pxAtomicFile&) = delete;
    pxAtomicFile& operator=(const pxAtomicFile&) = delete;

    // Removes what earlier, killed saves of this file left, then creates and
    // locks the temporary file. False with the system's reason in error().
    bool open();
    // The temporary file's descriptor while open; -1 otherwise.
    int handle() const { return fd; }
    // Syncs the temporary file, renames it over the target and syncs the
    // folder. False with the reason in error(); the temporary file is then
    // gone and the target as it was (except when only the folder's sync
    // failed: the new file is in place but may not survive a power cut).
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void cancel();

    const std::string& error() const { return errorText; }
    const std::string& path() const { return target; }
    const std::string& temporaryPath() const { return temporary; }

    // The name of path's temporary files up to their last dot: the file name
    // itself, or as much of it as leaves room for ".XXXXXX" within the name
    // limit (never cutting a UTF-8 sequence).
    static std::string temporaryPrefix(const std::string& path);
    // Removes the temporary files of path ("prefix.XXXXXX", six letters or
    // digits) that no writer holds, and returns how many it removed. Held
    // means locked: every writer of this class locks its file as it creates
    // it. A file of that pattern with a name this class does not give out
    // may come from another program that does not lock (a QSaveFile of its
    // own); it is taken as left behind only when it has not been modified
    // for staleAfterSeconds.
    static int removeStaleTemporaries(const std::string& path);
    static constexpr int staleAfterSeconds = 10;

    // For tests that stop a save where a crash would: called with the
    // temporary file's path once it is written and synced, just before the
    // rename. Null (the default) in every program.
    using BeforeRenameHook = void (*)(const std::string& temporaryPath);
    static void setBeforeRenameHook(BeforeRenameHook hook);

private:
    bool fail(int error);
    bool createTemporary();

    std::string target;
    std::string temporary;
    std::string errorText;
    int fd = -1;
};
