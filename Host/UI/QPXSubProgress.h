#pragma once
#include <QString>
#include <functional>

// One running task's progress: a text, a number of steps and how many are
// done. The host's file IO creates and removes these (pxFileIO); whoever shows
// progress to the user installs an observer.
class QPXSubProgress {
public:
    enum class Event { Added, Advanced, Removed };
    using Observer = std::function<void(const QPXSubProgress&, Event)>;

    QPXSubProgress(const QString& text, int steps);
    ~QPXSubProgress();
    QPXSubProgress(const QPXSubProgress&) = delete;
    QPXSubProgress& operator=(const QPXSubProgress&) = delete;

    const QString& getText() const { return text; }
    int getSteps() const { return steps; }
    int getCurrent() const { return current; }

    // Advances by the given number of steps, never beyond the last one.
    void increase(int by = 1);

    // The one process-wide observer; an empty function removes it. Main thread only.
    static void setObserver(Observer observer);

private:
    static void notify(const QPXSubProgress& progress, Event event);

    QString text;
    int steps;
    int current = 0;
};
