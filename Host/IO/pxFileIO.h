#pragma once
#include <QList>
#include <QString>

class QPXSubProgress;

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
};
