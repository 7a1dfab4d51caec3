#pragma once
#include <QString>
#include <QStringList>
#include <string>

#include "pxReferenceModel.h"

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

// Brings RelativePath up to date with Path, relative to the current project
// file; the container is edited only when the text really changes.
void updateRelativePath(FileReferencePtr const& fileReference);
