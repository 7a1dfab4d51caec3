#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

class QFileSystemWatcher;

// Watches the referenced files and their folders through the system's file
// events, so that a change is checked at once rather than at the checker's
// next interval. The folders are watched as well as the files: an editor
// that writes a new file and renames it over the old one replaces the file
// that was watched, and only its folder tells of that.
//
// The watches follow the pool: refresh() after a pool entry changed adds the
// watches of new files and drops those that no reference uses any more.
// Main thread only.
class pxReferenceFileWatcher : public QObject {
    Q_OBJECT
public:
    explicit pxReferenceFileWatcher(QObject* parent = nullptr);
    ~pxReferenceFileWatcher() override;

    // On: watches the files of every pooled reference. Off: drops every watch.
    void setActive(bool active);
    bool isActive() const { return active; }

    // The pool entry of coreId came, went or got other files.
    void refresh(unsigned int coreId);

    // The files and folders watched now.
    int watchCount() const;
    bool isWatched(const QString& path) const;

    // Called with the cores whose file state moved, after the check that an
    // event asked for.
    void setResultHandler(std::function<void(const QList<unsigned int>&)> handler);

private:
    // What a stat tells of a file; a change of it after a folder event marks
    // the file for a check.
    struct Signature {
        bool exists = false;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        bool operator==(const Signature& o) const {
            return exists == o.exists && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs &&
                   ctimeNs == o.ctimeNs;
        }
    };
    static Signature signatureOf(const QString& path);

    void addFile(unsigned int coreId, const QString& path);
    void removeFile(unsigned int coreId, const QString& path);
    bool watch(const QString& path);
    void unwatch(const QString& path);
    void onFileChanged(const QString& path);
    void onDirectoryChanged(const QString& folder);
    void markForCheck(const QString& path);
    void checkMarked();
    void clearAll();

    std::unique_ptr<QFileSystemWatcher> watcher;
    // The pool's entry changes reach refresh() only while active: an
    // inactive watcher costs the pool's every add and update nothing, and
    // turning it on looks at every pooled entry anyway.
    QMetaObject::Connection poolEntries;
    bool active = false;
    bool checkQueued = false;
    bool limitLogged = false;
    // The paths each core uses, and the cores using each path.
    std::unordered_map<unsigned int, QStringList> pathsOf;
    QHash<QString, QSet<unsigned int>> usersOf;
    // The used files of each watched folder.
    QHash<QString, QSet<QString>> filesIn;
    QHash<QString, Signature> seen;
    // What watcher watches, kept here: its own lists are copies.
    QSet<QString> watched;
    std::set<std::string> marked;
    std::function<void(const QList<unsigned int>&)> onResults;
};
