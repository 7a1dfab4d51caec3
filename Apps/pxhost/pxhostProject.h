#pragma once
#include <QCommandLineParser>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <string>
#include <utility>
#include <vector>

#include "OSGNode.h"
#include "pxReferenceTypes.h"

// One file of a reference as pxhost reports it.
struct pxhostFileRow {
    bool present = false; // the reference has a file of this kind
    QString path;         // absolute, as the scene holds it after opening
    QString relativePath; // as stored, relative to the project's folder
    QString previousPath; // the path before it was found again; empty when unchanged
    pxReferenceTypes::FileState state = pxReferenceTypes::NoFileReference;
};

// One reference node of the opened project.
struct pxhostReferenceRow {
    int depth = 0; // number of references it lies in
    QString name;
    QString richLabel;  // the reference label as the module gives it
    QString label;      // the reference label without colour
    QString labelColor; // "#rrggbb" of the label, empty when it has none
    QString kind;       // "smart", "source" or "smart+source"
    bool loaded = false;
    bool changed = false;
    bool inProject = false; // stored in the project file itself, not in a smart file
    pxhostFileRow smart;
    pxhostFileRow source;
    // The most severe state of its files: missing, then outdated, then up to date.
    pxReferenceTypes::FileState worstState() const;
};

// A project opened the way the host opens one: the project file is loaded,
// the references in it are brought up to date by the reference module (paths
// found again, file states refreshed, smart references loaded as the load
// mode says) and source files are found again through their relative paths.
class pxhostProject {
public:
    // Opens path with the given extra search folders; false, with reason
    // set, when the file cannot be read as a project.
    bool open(const QString& path, const QStringList& searchFolders, QString& reason);
    // Writes the project back (atomically); the content of smart references
    // stays in their own files. False, with reason set, on failure.
    bool save(QString& reason);
    // Writes the scene as it is now to path, which becomes the project file.
    bool saveAs(const QString& path, QString& reason);

    const QString& file() const { return projectFile; }
    const QVector<pxhostReferenceRow>& references() const { return rows; }

    // Counts by file state over every reference: [0] up to date, [1] outdated, [2] missing.
    void count(int& upToDate, int& outdated, int& missing) const;
    // 0 all up to date, 1 some outdated, 2 some missing.
    int exitCode() const;

    // The document of pxhost status --json: project, references, summary, exit code.
    QByteArray statusJson() const;
    static QString stateName(pxReferenceTypes::FileState state);
    // One line of the tree; with colour the label is shown in its colour.
    static QString formatRow(const pxhostReferenceRow& row, bool colour);

private:
    // The reference nodes of the scene with their depth, depth first.
    using ReferenceList = std::vector<std::pair<osg::NodePtr, int>>;
    // The references of the project file itself with their smart paths as
    // it holds them (UTF-8), in the order of the walk. The walk after the
    // import meets them in the same order, so each is looked for where the
    // last one was found; the index by node id is made only for a project
    // where that fails.
    struct StoredReferences {
        std::vector<std::pair<quint32, std::string>> inOrder;
        QHash<quint32, int> index;
        std::size_t next = 0;
    };

    void findSourceFilesAgain(const ReferenceList& references, const QStringList& searchFolders);
    // The rows of the references; resetFirst when opening changed the scene
    // after the import, so that every reference is to start out unchanged.
    void collectRows(const ReferenceList& references, StoredReferences& stored, bool resetFirst);
    // The stored smart path of the reference node id, or null for one the
    // project file did not hold.
    static const std::string* storedSmartPath(StoredReferences& stored, quint32 id);

    QString projectFile;
    QVector<pxhostReferenceRow> rows;
    QHash<quint32, QString> previousSource; // node id -> source path before it was found again
};

// Prints a JSON document on standard output, followed by a newline.
void pxhostPrintJson(const QJsonObject& document);
// Prints a document as it was written.
void pxhostPrintJson(const QByteArray& document);

// Opens path as a project for pxhost watch; described gets one line per
// reference. False, with the reason on the standard error stream, when the
// project cannot be read.
bool pxhostOpenWatchedProject(const QString& path, QStringList& described);

// The command line of one project command ("pxhost NAME"): parses arguments
// with the options already added to parser, prints usage for --help and an
// error for wrong arguments or a count of positional arguments other than
// one. False when the command is done then, with exitCode set (0 for help,
// 64 for wrong arguments).
bool pxhostParseCommand(QCommandLineParser& parser, const char* name, const QStringList& arguments,
                        const char* usage, const char* oneArgument, int& exitCode);
