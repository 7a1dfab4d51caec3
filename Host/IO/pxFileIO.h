#pragma once
#include "IO/pxSaveResult.h"
#include <QList>
#include <QString>
#include <string>

#include "OpenSG/OSGNode.h"

class QPXSubProgress;
class pxSmartReferenceStash;

// The host's file IO helpers: project files and task progress.
class pxFileIO {
public:
    // Whether the path names a project file (suffix ".xpb", any case).
    static bool isProjectFile(const QString& path);
    // The current project file; empty for a scene that has no file yet.
    static QString getFilename();

    // Progress of a task with a number of steps, shown to the user until it
    // is removed. The host owns the object; callers must remove what they add.
    static QPXSubProgress* addAdvancedProgress(const QString& text, int steps);
    // Advances the progress by the given number of steps; nothing for null or
    // for a progress that was already removed.
    static void increaseAdvancedProgress(QPXSubProgress* progress, int steps = 1);
    // Ends and destroys the progress; nothing for null or for one that was already removed.
    static void removeAdvancedProgress(QPXSubProgress* progress);
    // The progress objects now shown, oldest first.
    static QList<const QPXSubProgress*> getAdvancedProgresses();

    // Writes node and its whole sub-tree, with the stash's sections, as a
    // project file. False, with one host error log line naming the file and
    // the reason, on failure; the old file then stays as it was.
    static pxSaveResult saveSmartReference(const osg::NodePtr& node, const std::string& utf8Path,
                                           const pxSmartReferenceStash& stash);
    // Writes node and its whole sub-tree as a scene file, as
    // osg::SceneFileHandler does, and tells what it wrote.
    static pxSaveResult saveSceneFile(const osg::NodePtr& node, const std::string& utf8Path, bool compress);

    // Incremental save keeps the version about to be overwritten beside it,
    // as "<base>_<N>.<suffix>" with the next free N counting from 1 ("a.xpb"
    // keeps "a_1.xpb", then "a_2.xpb", ...). A host setting, off by default.
    static bool isIncrementalSaveEnabled();
    static void setIncrementalSaveEnabled(bool enabled);
    // Copies the existing file at path to its next increment; previousName
    // gets the increment's path. False (previousName empty) when there is no
    // file to keep or it could not be copied.
    static bool incrementalSave(const QString& path, QString& previousName);
    // Puts the increment previousName back in place of path (after a failed
    // save); false when it cannot.
    static bool renameLastIncrementToOriginal(const QString& path, const QString& previousName);

    // Replaces the scene below the root by the project in path. The current
    // project file changes only on success; the file IO service announces
    // the load either way.
    static bool loadProject(const QString& path);
    // Writes the scene below the root as a project file; on success it becomes
    // the current project file and the file IO service announces the save.
    static bool saveProject(const QString& path);

    // Imports a geometry or CAD file (any format of pxGeometryImporter) and,
    // when parent is given, adds its top node below parent in one edit, with
    // a name no other node of the scene has (the file's base name first). The
    // file IO service announces the import's start and end around it. Null,
    // with one host error log line naming the file and the reason, when the
    // file cannot be read; the scene is then as it was.
    static osg::NodePtr importFile(const QString& path, const osg::NodePtr& parent = osg::NullFC);
};
