#pragma once
#include <QCommandLineParser>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <string>
#include <utility>
#include <vector>

#include "Ext/FileReference.h"
#include "IO/pxFileIdentity.h"
#include "OpenSG/OSGNode.h"
#include "Services/pxReferenceTypes.h"
#include "pxhostReferenceRow.h"
#include "pxhostSceneReferences.h"

class pxReferenceInterface;

// A project opened the way the host opens one: the project file is loaded,
// the references in it are brought up to date by the reference module (paths
// found again, file states refreshed, smart references loaded as the load
// mode says) and source files are found again through their relative paths.
class pxhostProject {
public:
    // Opens path with the given extra search folders; false, with reason
    // set, when the file cannot be read as a project. withDocument: the rows'
    // part of statusDocument() is written as the rows are made, for a caller
    // that is going to ask for it.
    bool open(const QString& path, const QStringList& searchFolders, QString& reason,
              bool withDocument = false);
    // Writes the project back (atomically); the content of smart references
    // stays in their own files. False, with reason set, on failure. Writers
    // of one machine take turns through a lock file beside the project
    // (PROJECT.lock); a project file that another program changed since it
    // was opened (or created, for a new one) is not written over: that
    // program's edit would be lost without a word.
    bool save(QString& reason);
    // The lock file that writers of projectFile take turns through: beside
    // it, its name with ".lock", shortened (with a hash of the whole name)
    // where that would pass the folder's limit on the length of a name.
    static QString lockFileFor(const QString& projectFile);
    // Writes the scene as it is now to path, which becomes the project file.
    // Another path than the opened one is written whatever is there.
    bool saveAs(const QString& path, QString& reason);
    // A project that is to be made at path, which holds no file now; a save
    // refuses when another program has made one there meanwhile.
    void startNew(const QString& path);
    // Writes every file found again where its reference is stored: each
    // smart file that holds such a reference (innermost first, each once);
    // written gets their paths. The project itself is left to save(). Every
    // file that can be written is; notWritten gets each other one with the
    // reason, a file around one that failed included (it would hold a copy
    // that says the inner file was repaired). False when one was not written.
    bool writeFoundAgainInSmartFiles(QStringList& written, QList<QPair<QString, QString>>& notWritten);

    const QString& file() const { return projectFile; }
    const QVector<pxhostReferenceRow>& references() const { return rows; }

    // Counts by file state over every reference.
    void count(int& upToDate, int& outdated, int& missing) const;
    // The same with the references that are unreadable or cut as a cycle:
    // an unreadable one counts there and not by its file state.
    pxhostCounts counts() const;
    // 0 all up to date, 1 some outdated or a cycle left unloaded, 2 some
    // missing or unreadable.
    int exitCode() const;

    // The document of pxhost status --json (project, references, summary,
    // exit code) in pieces that make it when written one after the other.
    QByteArrayList statusDocument() const;
    // The same document in one piece.
    QByteArray statusJson() const;
    static QString stateName(pxReferenceTypes::FileState state);
    // One line of the tree; with colour the label is shown in its colour.
    static QString formatRow(const pxhostReferenceRow& row, bool colour) { return row.text(colour); }

private:
    // The reference nodes of the scene, depth first.
    using ReferenceList = std::vector<pxhostReferenceEntry>;
    // The references of the project file itself with their smart paths as
    // it holds them (UTF-8), in the order of the walk. The walk after the
    // import meets them in the same order, so each is looked for where the
    // last one was found; the index by node id is made only for a project
    // where that fails (the import brought in references of its own).
    struct StoredReferences {
        std::vector<std::pair<quint32, std::string>> inOrder;
        QHash<quint32, int> index;
    };

    static pxReferenceInterface* referenceLookup();
    // The smart file of the nearest reference above node that has one: the
    // file that holds node as it is stored; empty when the project holds it.
    static QString holdingSmartFile(const osg::NodePtr& node);
    void findSourceFilesAgain(const ReferenceList& references, const QStringList& searchFolders);
    // The same search for one source file whose stored path is no UTF-8, on
    // the stored bytes (as text they would name another file).
    void findSourceByBytes(const pxhostReferenceEntry& entry, const osg::FileReferencePtr& source,
                           const QString& projectFolder, const QStringList& searchFolders);
    // The rows of the references; resetFirst when opening changed the scene
    // after the import, so that every reference is to start out unchanged.
    void collectRows(const ReferenceList& references, StoredReferences& stored, bool resetFirst,
                     bool withDocument);
    // The stored smart path of the reference node id, or null for one the
    // project file did not hold; looked for at next first, and next moves on
    // past where it was found.
    static const std::string* storedSmartPath(const StoredReferences& stored, quint32 id, std::size_t& next);

    QString projectFile;
    // What the project file was when it was opened (or that there was none),
    // so that a save can tell another program's save since.
    enum class OnDisk { Unknown, Absent, Opened };
    OnDisk onDisk = OnDisk::Unknown;
    pxFileIdentity openedIdentity;
    QVector<pxhostReferenceRow> rows;
    QVector<quint32> rowNodes; // the node id of each row
    // The rows' part of the status document when it was written with the
    // rows; empty otherwise.
    QByteArray rowsDocument;
    // node id -> source path before it was found again, and the rule that found it
    QHash<quint32, QPair<QString, QString>> previousSource;
};
