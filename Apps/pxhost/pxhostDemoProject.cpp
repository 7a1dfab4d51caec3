/*
 * Plays the project half of the demo as one fixed sequence, steps 12 to 18, printing the state of
 * the references as it goes. The steps are not independent: they share the loaded scene, the
 * reference service, undo stack 0 and the files under the temporary folder, so a step finds what
 * the earlier ones left there. The sample is written and opened, edited and saved, moved and
 * opened again; then one of its files is replaced on disk and reloaded, and a last edit is undone.
 * A step that cannot be done prints its reason and ends the story.
 */
#include "pxhostDemoProject.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <cstdio>

#include "DataObjects/pxdReferenceNode.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/pxNotificationManager.h"
#include "Undo/pxUndoStack.h"
#include "pxhostProject.h"
#include "pxhostSample.h"

using osg::NodePtr;

namespace {

// Flushing both streams around the heading keeps log lines and demo text in order when the two go
// to the same file or pipe, where standard output would otherwise be held back in its buffer.
void step(const char* text) {
    std::fflush(stderr);
    std::printf("\n%s\n", text);
    std::fflush(stdout);
}

// Separators become forward slashes before the prefix is compared. With base "/tmp/x",
// "/tmp/x/garage/car.xpb" is shown as "<tmp>/garage/car.xpb"; a path outside base comes back
// whole.
QString shown(QString path, const QString& base) {
    path = QDir::fromNativeSeparators(path);
    return path.startsWith(base) ? "<tmp>" + path.mid(base.size()) : path;
}

// The tree as pxhost status prints it, with the temporary folder shortened.
void printStatus(const pxhostProject& project, const QString& base) {
    int upToDate = 0, outdated = 0, missing = 0;
    project.count(upToDate, outdated, missing);
    for (const pxhostReferenceRow& row : project.references()) {
        QString line = pxhostProject::formatRow(row, false);
        line.replace(base, "<tmp>");
        // A row may hold several lines; indenting after each line break keeps the continuation
        // lines under their row.
        std::printf("  %s\n", qPrintable(line.replace("\n", "\n  ")));
        // A present file with a previous path was found somewhere other than where it was
        // recorded. The width given to %*s indents the remark with the tree: depth 2 adds four
        // spaces.
        for (const pxhostFileRow* file : {&row.smart, &row.source})
            if (file->present && !file->previousPath.isEmpty())
                std::printf("  %*s  found again, was %s\n", row.depth * 2, "",
                            qPrintable(shown(file->previousPath, base)));
    }
    std::printf("  %d references: %d up to date, %d outdated, %d missing\n", int(project.references().size()),
                upToDate, outdated, missing);
}

// The first reference with exactly this name wins; a default-constructed node stands for no match.
// The cast lets callers hold the service as const.
pxdReferenceNode findReference(const pxReferenceService* service, const QString& name) {
    for (const pxdReferenceNode& reference : const_cast<pxReferenceService*>(service)->getSceneReferences())
        if (reference.getName() == name)
            return reference;
    return pxdReferenceNode();
}

// The result is false in every case, so a step can print its reason and leave the story in one
// return statement.
bool fail(const QString& what) {
    std::fprintf(stderr, "pxhost demo: %s\n", qPrintable(what));
    return false;
}

bool story(const QString& base) {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    if (!service)
        return fail("the reference module is not loaded");
    QString reason;

    step(
        "12. The sample project is written: a car with a body (holding a dashboard), four wheels sharing one "
        "file and an engine from a geometry file.");
    // An empty path means that the sample was not written; reason then says why.
    const QString project = pxhostWriteSample(base + "/garage", reason);
    if (project.isEmpty())
        return fail(reason);
    std::printf("  %s\n", qPrintable(shown(project, base)));

    step("13. Status: the project is opened as the host opens it.");
    pxhostProject opened;
    if (!opened.open(project, {}, reason))
        return fail(reason);
    printStatus(opened, base);

    step("14. The user edits the body (a spoiler) and saves: the body's file, then the project.");
    pxdReferenceNode body = findReference(service, "body");
    NodePtr spoiler = osg::Node::create();
    // The core makes the node a plain group: it adds a named part to the body without any
    // geometry.
    spoiler->setCore(osg::Group::create());
    spoiler->setName("spoiler");
    // The edit is made on the scene node behind the reference, as an ordinary scene change would
    // be. OpenSG wants such a change between beginEditCP and endEditCP, with the mask of the field
    // that changes.
    NodePtr bodyNode = pxTypeConverter::convertNode(body);
    osg::beginEditCP(bodyNode, osg::Node::ChildrenFieldMask);
    bodyNode->addChild(spoiler);
    osg::endEditCP(bodyNode, osg::Node::ChildrenFieldMask);
    std::printf("  body changed: %s\n", body.isChanged() ? "yes" : "no");
    // The body's file has to be written before the project, because the project records the paths
    // and checksums of its smart files; saved first, it would record the body's file as it was
    // before the spoiler.
    body.saveSmartReference();
    if (!opened.save(reason))
        return fail(reason);
    std::printf("  body changed: %s, %d parts\n", body.isChanged() ? "yes" : "no", body.getChildCount());

    step("15. The project is closed and its whole folder moves elsewhere; status again: every file is found "
         "through its relative path.");
    // The old scene is dropped before the folder moves, so that the status printed next comes from
    // reading the project at its new place and not from nodes still in memory.
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    if (auto* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>())
        fileIO->announceNewScene();
    const QString moved = base + "/moved garage";
    if (!QDir().rename(base + "/garage", moved))
        return fail("cannot move the project folder");
    pxhostProject reopened;
    if (!reopened.open(moved + "/car.xpb", {}, reason))
        return fail(reason);
    printStatus(reopened, base);

    step("16. Someone changes wheel.xpb on disk; the update checker notices and tells the user.");
    auto* notifications = pxec::notification::NotificationManager::getInstance();
    QString told;
    // The connection lasts as long as this object. It is declared after told and so destroyed
    // before it, which means the lambda cannot write to told once that string is gone.
    QObject context;
    QObject::connect(notifications, &pxec::notification::NotificationManager::notificationCreated, &context,
                     [&told](quint64, const QString&, const QString& text) { told = text; });
    service->setNotificationMode(pxReferenceTypes::ShowNotifications);
    service->setUpdateInterval(0);
    service->setUpdateMonitoringEnabled(true);
    QThread::msleep(1100); // a new modification time, whatever the file system's resolution
    // Written beside it and renamed over it, so that the checker never sees it missing.
    const QString wheelFile = moved + "/parts/wheel.xpb";
    // QFile::copy does not overwrite, hence the new name first. std::rename then puts the copy in
    // place of the existing file, which QFile's own rename would refuse to do. The wheel's file
    // now holds the dashboard's content, so the reload in step 17 has something different to show.
    if (!QFile::copy(moved + "/parts/dashboard.xpb", wheelFile + ".new") ||
        std::rename(QFile::encodeName(wheelFile + ".new").constData(),
                    QFile::encodeName(wheelFile).constData()) != 0)
        return fail("cannot change wheel.xpb");
    // No event loop is running here, so the story handles events itself until the notification has
    // filled told. After 15 seconds without one it goes on and prints "(none)" instead of failing.
    const QDeadlineTimer deadline(15000);
    while (told.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("  notification: %s\n", told.isEmpty() ? "(none)" : qPrintable(told));
    const pxdReferenceNode wheel = findReference(service, "wheel front left");
    std::printf("  wheel front left: file %s, %d part(s)\n",
                qPrintable(pxhostProject::stateName(wheel.getSmartFileState())), wheel.getChildCount());

    step("17. The user reloads the wheels: they now show the new file's content.");
    // The four wheels use the same smart file, so all of them are collected and reloaded in one
    // call.
    QList<pxdReferenceNode> wheels;
    for (const char* name : {"wheel front left", "wheel front right", "wheel rear left", "wheel rear right"})
        wheels << findReference(service, name);
    service->reloadSmartReferences(wheels);
    for (const pxdReferenceNode& w : wheels)
        std::printf("  %s: file %s, first part %s\n", qPrintable(w.getName()),
                    qPrintable(pxhostProject::stateName(w.getSmartFileState())),
                    w.getChildCount() > 0 ? qPrintable(w.getChild(0).getName()) : "(none)");

    step("18. The user gives the engine a smart file as well, and undoes it.");
    pxUndoStack& undo = pxUndoStack::get(0);
    // This handle is used again after the undo, so both printed lines describe the same reference.
    pxdReferenceNode engine = findReference(service, "engine");
    engine.createSmartReference();
    std::printf("  engine: smart %s, source %s\n", engine.hasSmartReference() ? "yes" : "no",
                engine.hasSourceReference() ? "yes" : "no");
    // The text has to be read before undo() is called, since it names the step that is about to be
    // taken back.
    std::printf("  undo: %s\n", qPrintable(undo.undoText()));
    undo.undo();
    std::printf("  engine: smart %s, source %s\n", engine.hasSmartReference() ? "yes" : "no",
                engine.hasSourceReference() ? "yes" : "no");

    // The service is not owned by this function and outlives it, so the monitoring switched on in
    // step 16 is switched off before the scene is emptied.
    service->setUpdateMonitoringEnabled(false);
    undo.clear();
    pxScenegraph::clear();
    return true;
}

} // namespace

int runProjectStory(const QString& folder) {
    return story(folder) ? 0 : 1;
}
