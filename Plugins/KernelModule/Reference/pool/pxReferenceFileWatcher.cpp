/*
 * Turns file system events on the pool's referenced files into pool checks. Switching it on
 * registers the files of each core id through refresh, and the pool's entryChanged signal keeps
 * that registration current. An event only marks paths; one queued checkMarked then hands them to
 * the pool together, renews signatures and watches, and passes the resulting ids to the handler.
 * The maps between ids, files and folders change together in addFile and removeFile, while watched
 * holds just the paths the system accepted.
 */
#include "pool/pxReferenceFileWatcher.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <sys/stat.h>

#include "model/pxReferenceLog.h"
#include "model/pxReferenceSettings.h"
#include "pool/pxReferencePool.h"

pxReferenceFileWatcher::pxReferenceFileWatcher(QObject* parent) : QObject(parent) {}

pxReferenceFileWatcher::~pxReferenceFileWatcher() = default;

// A missing file, a folder or a failed stat gives the default signature, so a deletion compares as
// a change too.
pxReferenceFileWatcher::Signature pxReferenceFileWatcher::signatureOf(const QString& path) {
    Signature s;
    struct stat info;
    const QByteArray name = path.toLocal8Bit();
    if (::stat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return s;
    s.exists = true;
    s.inode = quint64(info.st_ino);
    s.size = qint64(info.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. The cast comes
    // first so that the product is computed in 64 bits.
    s.mtimeNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    s.ctimeNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return s;
}

void pxReferenceFileWatcher::setResultHandler(std::function<void(const QList<unsigned int>&)> handler) {
    onResults = std::move(handler);
}

// Both directions start from empty maps and a dropped pool connection, so switching on again
// neither connects twice nor keeps old signatures.
void pxReferenceFileWatcher::setActive(bool on) {
    if (on == active)
        return;
    active = on;
    clearAll();
    QObject::disconnect(poolEntries);
    if (!active)
        return;
    poolEntries = connect(&pxReferencePool::instance(), &pxReferencePool::entryChanged, this,
                          &pxReferenceFileWatcher::refresh);
    watcher = std::make_unique<QFileSystemWatcher>();
    connect(watcher.get(), &QFileSystemWatcher::fileChanged, this, &pxReferenceFileWatcher::onFileChanged);
    connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this,
            &pxReferenceFileWatcher::onDirectoryChanged);
    limitLogged = false;
    for (unsigned int id : pxReferencePool::instance().getCoreIds())
        refresh(id);
}

// checkQueued stays as it is: a timer already queued still fires, and checkMarked then finds
// nothing marked or the watcher inactive and returns.
void pxReferenceFileWatcher::clearAll() {
    watcher.reset();
    watched.clear();
    pathsOf.clear();
    usersOf.clear();
    filesIn.clear();
    seen.clear();
    marked.clear();
}

int pxReferenceFileWatcher::watchCount() const {
    return watched.size();
}

bool pxReferenceFileWatcher::isWatched(const QString& path) const {
    return watcher && (watched.contains(path));
}

// Compares the id's registered paths with its present ones. With a, b before and b, c now, a is
// removed and c added, while b keeps its watch and signature. An id the pool has no status for
// ends with no paths, which removes its files.
void pxReferenceFileWatcher::refresh(unsigned int coreId) {
    if (!active)
        return;
    QStringList now;
    pxFileReferenceStatus smart;
    pxFileReferenceStatus source;
    if (pxReferencePool::instance().getFileStatus(coreId, smart, source)) {
        for (const pxFileReferenceStatus* record : {&smart, &source}) {
            const QString path = QString::fromStdString(record->path);
            if (record->hasPath && !path.isEmpty() && !now.contains(path))
                now << path;
        }
    }
    // The lookup creates an empty entry for a new id; the erase below takes it out again when
    // there are no paths.
    const QStringList before = pathsOf[coreId];
    for (const QString& path : before)
        if (!now.contains(path))
            removeFile(coreId, path);
    for (const QString& path : now)
        if (!before.contains(path))
            addFile(coreId, path);
    if (now.isEmpty())
        pathsOf.erase(coreId);
    else
        pathsOf[coreId] = now;
}

void pxReferenceFileWatcher::addFile(unsigned int coreId, const QString& path) {
    QSet<unsigned int>& users = usersOf[path];
    users.insert(coreId);
    // Another id already registered this file, so its folder, signature and watch are in place.
    if (users.size() > 1)
        return;
    const QString folder = QFileInfo(path).absolutePath();
    filesIn[folder].insert(path);
    seen[path] = signatureOf(path);
    // The folder first: it alone sees the file come back after a delete or a rename.
    if (watch(folder) && seen[path].exists)
        watch(path);
}

void pxReferenceFileWatcher::removeFile(unsigned int coreId, const QString& path) {
    auto it = usersOf.find(path);
    if (it == usersOf.end())
        return;
    it->remove(coreId);
    if (!it->isEmpty())
        return;
    usersOf.erase(it);
    seen.remove(path);
    unwatch(path);
    const QString folder = QFileInfo(path).absolutePath();
    auto files = filesIn.find(folder);
    if (files == filesIn.end())
        return;
    files->remove(path);
    // The folder's watch is shared by its files and goes with the last of them.
    if (files->isEmpty()) {
        filesIn.erase(files);
        unwatch(folder);
    }
}

// True means the path is being watched, from now or from before. Files and folders count alike
// towards the limit: with a limit of 3, one folder leaves room for two of its files.
bool pxReferenceFileWatcher::watch(const QString& path) {
    if (!watcher)
        return false;
    if (watched.contains(path))
        return true;
    const unsigned int limit = pxReferenceSettings::instance().getFileWatchLimit();
    if (unsigned(watchCount()) >= limit) {
        if (!limitLogged)
            referenceLog(QStringLiteral("File events: the watch limit of %1 is reached; %2 and the files "
                                        "not watched yet are checked at the update interval only.")
                             .arg(limit)
                             .arg(path),
                         LogKind::Warning);
        limitLogged = true;
        return false;
    }
    if (watcher->addPath(path)) {
        watched.insert(path);
        return true;
    }
    // The usual cause is the system's limit of watches per user.
    if (!limitLogged && QFileInfo::exists(path))
        referenceLog(QStringLiteral("File events: the system refused to watch %1 after %2 watches (its watch "
                                    "limit is reached); the files not watched are checked at the update "
                                    "interval only.")
                         .arg(path)
                         .arg(watchCount()),
                     LogKind::Warning);
    // A path that does not exist can fail without any limit being reached, so it does not use up
    // the single warning.
    limitLogged = limitLogged || QFileInfo::exists(path);
    return false;
}

void pxReferenceFileWatcher::unwatch(const QString& path) {
    if (watched.remove(path) && watcher)
        watcher->removePath(path);
}

// An event can arrive after the last user of the file was removed; it is dropped here.
void pxReferenceFileWatcher::onFileChanged(const QString& path) {
    if (usersOf.contains(path))
        markForCheck(path);
}

void pxReferenceFileWatcher::onDirectoryChanged(const QString& folder) {
    auto files = filesIn.constFind(folder);
    if (files == filesIn.constEnd())
        return;
    // A folder event names no file: the files whose stat moved are checked.
    for (const QString& path : *files) {
        // The stored signature is left alone until checkMarked, so further events before the check
        // mark the same path again, which the set absorbs.
        if (!(signatureOf(path) == seen.value(path)))
            markForCheck(path);
    }
}

void pxReferenceFileWatcher::markForCheck(const QString& path) {
    marked.insert(path.toStdString());
    if (checkQueued)
        return;
    checkQueued = true;
    // On the next pass of the event loop: the events of one save come
    // together and are checked once.
    QTimer::singleShot(0, this, &pxReferenceFileWatcher::checkMarked);
}

void pxReferenceFileWatcher::checkMarked() {
    checkQueued = false;
    if (!active || marked.empty())
        return;
    // Taking the marks out first lets a path marked during the check go into the emptied set and
    // queue a check of its own.
    std::set<std::string> paths;
    paths.swap(marked);
    const QList<unsigned int> ids = pxReferencePool::instance().checkFilesForChanges(paths);
    for (const std::string& p : paths) {
        const QString path = QString::fromStdString(p);
        // Without this, the assignment to seen would bring back an entry for a file that no id
        // uses any more.
        if (!usersOf.contains(path))
            continue;
        const Signature before = seen.value(path);
        const Signature now = signatureOf(path);
        seen[path] = now;
        // A file renamed over the old one, or made anew, is another inode: the
        // old watch sees nothing of it.
        if (!now.exists) {
            // A file not in watched was missing or refused earlier and gets another try here.
            unwatch(path); // the system dropped it with the file
        } else if (before.inode != now.inode || !watched.contains(path)) {
            // Needed before watch, which returns at once for a path still listed in watched and
            // would leave the new inode without a watch.
            unwatch(path);
            watch(path);
        }
    }
    if (!ids.isEmpty() && onResults)
        onResults(ids);
}
