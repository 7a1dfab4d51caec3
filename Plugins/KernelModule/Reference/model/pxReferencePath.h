#pragma once
#include <QString>
#include <QStringList>
#include <string>

#include "model/pxReferenceModel.h"

// Whether a stored path's bytes are valid UTF-8. One that is not names a
// file only through its bytes: QString would put U+FFFD in place of each
// stray byte, so the rules below that work on texts leave such a path alone.
bool isUtf8Path(std::string const& path);
// The path for a message: printable ASCII as it is, every other byte as \xNN.
std::string escapedPathBytes(std::string const& path);

// A directory text with forward slashes and exactly one trailing slash
// (data\refs -> data/refs/; an empty text gives "/").
QString toDirectoryPath(QString dir);

// An absolute path that the file system's absolute form leaves as it is: no
// empty, "." or ".." segment and no trailing separator. Two such paths name
// the same file exactly when their texts are equal, without asking QFileInfo,
// which matters when every path is compared with every other one.
bool isCleanAbsolutePath(std::string const& path);

// The path rules of references. A referenced file is stored twice: as the
// absolute path where it was last found and relative to the master file, the
// file that holds the reference (the project file, or the smart file being
// loaded). Built for one conversion and dropped afterwards.
class pxReferencePath {
public:
    // An empty masterFile stands for the current project file.
    pxReferencePath(QString path, QString masterFile);

    // The path relative to the master file's folder; an absolute or empty
    // path comes back as it is, and without a master file the result is empty.
    QString makeRelative() const;
    // The master file's folder followed by the relative path as stored; an
    // absolute or empty path comes back as it is. Without a master file the
    // result is empty (with a warning).
    QString makeAbsolute() const;
    // Looks for the file: an absolute path only for itself; a relative one
    // below the master file's folder, then by its file name next to the master
    // file, then by its file name in each of the settings' search folders.
    // True at the first existing file, which resolvedPath then holds; on
    // failure resolvedPath is a null string (and a warning is written unless
    // the path is empty or absolute).
    bool resolve(QString& resolvedPath) const;
    // The same search with the given search folders instead of the settings'.
    bool resolve(QString& resolvedPath, QStringList const& searchPaths) const;
    // The same search, trying after the master file's folder the folder of
    // fallbackMaster (files that stored their relative paths from another
    // file, as nested references once did from the project); foundBy gets the
    // words of the rule that found the file ("relative path", "next to the
    // project", "search folder 2").
    bool resolve(QString& resolvedPath, QStringList const& searchPaths, QString const& fallbackMaster,
                 QString& foundBy) const;

private:
    QString effectiveMasterFile() const;

    QString path;
    QString masterFile;
};

// Repairs a file reference whose Path no longer exists from its RelativePath,
// resolved against masterFile (empty: the current project file). True when
// Path exists, before or after the repair; a repair is announced on the host
// log's warning channel.
bool resolveFileReference(FileReferencePtr const& fileReference, QString const& masterFile);
// The same, looking also relative to fallbackMaster's folder (empty: none).
// A file found again also gets its RelativePath anew, from masterFile, so
// that the next move finds it again; the previous path and the rule that
// found it are kept (see foundAgain).
bool resolveFileReference(FileReferencePtr const& fileReference, QString const& masterFile,
                          QString const& fallbackMaster);

// The path fileReference had before it was last found again, and the words
// of the rule that found it; false when it was not found again.
bool foundAgain(FileReferencePtr const& fileReference, std::string& previousPath, std::string& foundBy);

// A file reference whose file was never written nor read (nothing recorded
// of it) and is found nowhere, whose Path names a folder that is gone (the
// project folder was moved): its Path follows its RelativePath from
// masterFile (empty: the current project file), so that its first save
// writes it where the reference is stored now instead of making the old
// folder again. True when the Path was changed.
bool followUnwrittenFile(FileReferencePtr const& fileReference, QString const& masterFile);

// The file that holds node as it is stored: the smart file of the nearest
// reference above it that has one, or outerFile when none has (empty: the
// current project file).
QString holdingFile(NodePtr const& node, QString const& outerFile);
// The same smart file; empty when none has one (the project holds node).
QString holdingSmartFile(NodePtr const& node);

// Gives every reference stored in node's file (those below node that lie in
// no other smart reference's content, the nested smart references themselves
// included) RelativePaths from file, where they are about to be written.
void storeRelativePathsFrom(NodePtr const& node, QString const& file);

// Brings RelativePath up to date with Path, relative to the current project
// file; the container is edited only when the text really changes.
void updateRelativePath(FileReferencePtr const& fileReference);
