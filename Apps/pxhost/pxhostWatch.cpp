/*
 * Runs the watch command from argument check to orderly end. After the options are checked, it
 * connects the signals of the reference service and the notification manager to functions that
 * print through line(), fills the scene with reference nodes or opens a project, switches
 * monitoring on and waits in the Qt event loop. The loop ends through quit(), called by the timer
 * or by the stop-signal notifier. The order matters: connections and stop signals come before the
 * scene is filled, the service is configured before monitoring starts, and monitoring stops before
 * the scene is cleared.
 */
#include "pxhostWatch.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "Ext/ExtReference.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "UI/pxNotificationManager.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
#include "pxhostLabels.h"
#include "pxhostProject.h"
#include "pxhostReloadOffer.h"
#include "pxhostStatePresentation.h"
#include "pxhostStopSignals.h"

using osg::NodePtr;

namespace {

// Handed to the argument parser in runWatchCommand. The options and the default of 5000 are
// written a second time in the parser set-up there, so a change to one needs the same change in
// the other.
const char* const usage =
    "Usage: pxhost watch [--interval MS] [--for SECONDS] [--events] [--reload] FILE...\n"
    "       pxhost watch [--interval MS] [--for SECONDS] PROJECT.xpb\n"
    "\n"
    "With one project file, opens it as pxhost status does and watches every\n"
    "reference of the project (--files watches the file itself instead).\n"
    "Otherwise:\n"
    "Puts one reference node per FILE into the scene (a smart reference for\n"
    ".xpb and .osb files, a source reference otherwise), switches update\n"
    "monitoring and notifications on and prints, with a time stamp, every\n"
    "change of the references' file states and every notification.\n"
    "\n"
    "  --interval MS    time between two checks (default 5000)\n"
    "  --files          treat a single project file as a file to watch\n"
    "  --events         see changes at once through the system's file events\n"
    "                   (the interval check still runs, for what they miss)\n"
    "  --reload         reload outdated smart references that have no local\n"
    "                   changes\n"
    "  --for SECONDS    stop after this long (default: until Ctrl-C, SIGTERM\n"
    "                   or SIGHUP)\n"
    "\n"
    "A line r on the standard input reloads the outdated source references; in\n"
    "a watched project the project is saved then.\n"
    "\n"
    "Exit codes: 0 ended, 3 the project cannot be read or the module not loaded,\n"
    "64 wrong arguments.\n";

// One line of the report; names and paths in it are escaped by the caller
// (the labels bring their colours).
void line(const QString& text) {
    // The text is an argument and not the format string, so a percent sign in a path prints as it
    // stands.
    std::printf("%s  %s\n", qPrintable(QDateTime::currentDateTime().toString("HH:mm:ss.zzz")),
                qPrintable(text));
    // Standard output to a pipe or a file is block-buffered; without the flush a reading program
    // would get the lines late and in bursts.
    std::fflush(stdout);
}

// Gives the word for a file state, or the bare number when the presentation table has none: an
// unknown 42 reads "state 42".
QString stateName(osg::UInt32 state) {
    const auto known = pxReferenceTypes::FileState(state);
    return pxhostStatePresentation::hasWord(known) ? QString::fromLatin1(pxhostStatePresentation::word(known))
                                                   : QString("state %1").arg(state);
}

// Builds "name label (smart ..., source ...)" from the node's core, leaving out the file kinds
// that are not set. A null node or a core of another type yields just the name. The name is
// escaped here because line() prints what it is given.
QString describe(const NodePtr& node) {
    QString name = pxhostConsole::printable(QString::fromStdString(pxNodeUtils::getName(node)));
    auto* core = node == osg::NullFC ? nullptr : dynamic_cast<osg::ExtReference*>(node->coreRaw());
    if (!core)
        return name;
    QStringList files;
    if (core->getSmartFile() != osg::NullFC)
        files << "smart " + stateName(core->getSmartFile()->getState());
    if (core->getSourceFile() != osg::NullFC)
        files << "source " + stateName(core->getSourceFile()->getState());
    const QString label = referenceLabel(node);
    // The three-argument form of arg() replaces in one pass, so a "%2" inside a node name is not
    // taken for a placeholder. The label brings its own leading blank, which keeps a single space
    // when there is none.
    return QString("%1%2 (%3)").arg(name, label.isEmpty() ? QString() : " " + label, files.join(", "));
}

// Looks at the last suffix without regard to case: "Car.XPB" counts, "car.xpb.bak" does not.
bool isSmartFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "xpb" || suffix == "osb";
}

// Builds the node from the inside out: the file reference, the core that holds it, the node, and
// last the link to the parent. The reference records the owner, checksum and time the file has at
// this moment.
NodePtr addReferenceNode(const NodePtr& parent, const QString& path) {
    const std::string file = QFileInfo(path).absoluteFilePath().toStdString();
    osg::FileReferencePtr reference = osg::FileReference::create();
    // A file that does not exist still gets a node, so that it can be watched; its checksum and
    // time are then 0 and its state starts as 2 instead of 0.
    const bool present = pxFile::exists(file, false, false);
    osg::beginEditCP(reference);
    reference->setPath(file);
    reference->setOwner(pxFile::getOwner(file));
    reference->setChecksum(present ? pxFile::getChecksum(file, 0) : 0);
    reference->setLastModified(present ? osg::UInt64(QFileInfo(path).lastModified().toSecsSinceEpoch()) : 0);
    reference->setState(present ? 0 : 2);
    osg::endEditCP(reference);

    osg::ExtReferencePtr core = osg::ExtReference::create();
    const bool smart = isSmartFile(path);
    // The edit names both fields because the suffix decides which of them is filled; the closing
    // call has to name the same two.
    osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask | osg::ExtReference::SourceFileFieldMask);
    if (smart)
        core->setSmartFile(reference);
    else
        core->setSourceFile(reference);
    osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask | osg::ExtReference::SourceFileFieldMask);

    NodePtr node = osg::Node::create();
    node->setCore(core);
    // Files from different folders may share a name, such as a/car.obj and b/car.obj, hence the
    // request for a unique one.
    pxNodeUtils::setName(node, pxNodeUtils::getUniqueName(pxFile::getFileName(file)), false, osg::NullFC);
    // Linked last, so the node enters the scene with its core and name already set.
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

} // namespace

// Returns the parser's code when parsing ends the command, a failure code when an argument, the
// module or the project is unusable, and 0 otherwise, also after a stop signal.
int runWatchCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption intervalOption("interval", "Time between two checks.", "MS", "5000");
    QCommandLineOption forOption("for", "Stop after this many seconds.", "SECONDS");
    parser.addOption(intervalOption);
    parser.addOption(forOption);
    QCommandLineOption filesOption("files", "Watch the given files themselves.");
    parser.addOption(filesOption);
    QCommandLineOption eventsOption("events", "See changes at once through the system's file events.");
    parser.addOption(eventsOption);
    QCommandLineOption reloadOption("reload", "Reload outdated references that have no local changes.");
    parser.addOption(reloadOption);
    parser.addPositionalArgument("files", "The files to watch.", "FILE...");
    int parsed = 0;
    // On false, parsed holds the code the command ends with.
    if (!pxhostParseArguments(parser, {"watch", usage, 1, -1, "at least one file"}, arguments, parsed))
        return parsed;
    bool ok = false;
    // toInt() returns 0 for text such as "5s" or "1.5", and 0 is an accepted interval, so ok alone
    // tells a bad value from a real zero.
    const int interval = parser.value(intervalOption).toInt(&ok);
    if (!ok || interval < 0)
        return pxhostFail(false, pxhostConsole::Usage,
                          QString("--interval wants a whole number of milliseconds, not '%1'")
                              .arg(parser.value(intervalOption)));
    // 0 means no time limit. The option itself refuses 0, so the value cannot come from the user.
    double seconds = 0;
    if (parser.isSet(forOption)) {
        seconds = parser.value(forOption).toDouble(&ok);
        // Written so that "nan" fails too: every comparison with it is false.
        if (!ok || !std::isfinite(seconds) || !(seconds > 0 && seconds <= 1e6))
            return pxhostFail(
                false, pxhostConsole::Usage,
                QString("--for wants a positive number of seconds, not '%1'").arg(parser.value(forOption)));
    }
    const QStringList files = parser.positionalArguments();

    // Up to here nothing has been set up that would need undoing, so the failures above and this
    // one return directly.
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    if (!service)
        return pxhostFail(false, pxhostConsole::Unreadable,
                          "the reference module is not loaded (see --plugin-dir)");
    auto* notifications = pxec::notification::NotificationManager::getInstance();

    QObject context; // ends every connection below when the command ends
    // Changed source files are offered for reload; a line "r" reloads them.
    auto* offer = new pxhostReloadOffer(service, line, &context);
    // Connected before the nodes are added, so announcements made during the set-up are printed
    // too.
    QObject::connect(
        service, &pxReferenceService::referencesChanged, &context, [](const QList<pxdReferenceNode>& nodes) {
            QStringList described;
            for (const pxdReferenceNode& n : nodes)
                described << describe(pxTypeConverter::convertNode(n));
            // An empty list does not mean that nothing changed: it stands for a change that may
            // concern every reference.
            line("references changed: " +
                 (described.isEmpty() ? QString("(all; re-read everything)") : described.join("; ")));
        });
    QObject::connect(
        notifications, &pxec::notification::NotificationManager::notificationCreated, &context,
        [](quint64, const QString& kind, const QString& text) {
            line(QString("notification shown   [%1] %2").arg(kind, pxhostConsole::printable(text)));
        });
    QObject::connect(
        notifications, &pxec::notification::NotificationManager::notificationRemoved, &context,
        [](quint64, const QString& kind, const QString& text) {
            line(QString("notification removed [%1] %2").arg(kind, pxhostConsole::printable(text)));
        });

    // Caught from here on (main installed the handlers before the module
    // load); a signal during the start-up below ends it early, in order.
    const bool stopSignalsCaught = pxhostStopSignals::install();
    // Held by pointer so that it can be destroyed before restore() closes the descriptor it
    // watches. Both ways out below keep that order.
    std::unique_ptr<QSocketNotifier> stopNotifier;
    // When the handlers cannot be installed the command still runs, but a signal then takes its
    // default action and the ending below is skipped.
    if (stopSignalsCaught) {
        stopNotifier =
            std::make_unique<QSocketNotifier>(pxhostStopSignals::notifyFd(), QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &context, []() {
            // Without emptying the pipe its read end would stay readable and the notifier would
            // fire again on the next pass of the loop. The signal number is kept apart from the
            // pipe, so received() still reports it afterwards.
            pxhostStopSignals::drain();
            QCoreApplication::quit();
        });
    }

    NodePtr root = pxScenegraph::getRoot();
    QStringList described;
    // Project mode needs exactly one file, and that a project: "a.xpb b.xpb" watches two files
    // through smart references instead.
    const bool projectMode =
        files.size() == 1 && pxFileIO::isProjectFile(files.first()) && !parser.isSet(filesOption);
    // The watched project, to save what a reload brings in.
    pxhostProject project;
    if (projectMode) {
        QString reason;
        if (!project.open(files.first(), {}, reason)) {
            stopNotifier.reset();
            pxhostStopSignals::restore();
            return pxhostFail(false, pxhostConsole::Unreadable,
                              QString("cannot read %1: %2").arg(project.file(), reason));
        }
        // A formatted row may span several lines; the list below shows the first.
        for (const pxhostReferenceRow& row : project.references())
            described << pxhostConsole::printable(pxhostProject::formatRow(row, false).section('\n', 0, 0));
        // The callback holds the local project by reference, so it may run only while this
        // function is active. It is set in project mode alone, where there is a project to save.
        offer->setSave([&project](QString& saved, QString& reason) {
            saved = project.file();
            return project.save(reason);
        });
    }
    if (!projectMode && files.size() > 1)
        line(QString("adding %1 reference nodes").arg(files.size()));
    // In project mode the loop has nothing to do, since the nodes come from the opened project.
    for (const QString& file : projectMode ? QStringList() : files) {
        // The event loop is not running yet, so the notifier cannot fire; asking between two files
        // lets a signal cut a long list short.
        if (pxhostStopSignals::received())
            break;
        described << describe(addReferenceNode(root, file));
    }
    // A signal during the start-up skips monitoring and the loop, but not the clean-up after this
    // block.
    if (!pxhostStopSignals::received()) {
        // Interval, mode and live settings are in place before monitoring is switched on, so
        // checking starts with them.
        service->setUpdateInterval(interval);
        service->setNotificationMode(pxReferenceTypes::ShowNotifications);
        // The message carries just the settings asked for; with neither option no call is made.
        if (parser.isSet(eventsOption) || parser.isSet(reloadOption)) {
            pxMessage settings;
            if (parser.isSet(eventsOption))
                settings.set("fileEvents", boost::any(true));
            if (parser.isSet(reloadOption))
                settings.set("reloadCleanReferences", boost::any(true));
            pxController::call("referenceLiveSettings", settings, 0);
        }
        service->setUpdateMonitoringEnabled(true);

        // With one file, --interval 2000 and --for 60 this reads "watching 1 file(s), a check
        // every 2000 ms, for 60 s". In project mode the count is that of the project's reference
        // rows.
        line(QString("watching %1 %2, a check every %3 ms%4, %5")
                 .arg(projectMode ? described.size() : files.size())
                 .arg(projectMode ? "reference(s) of the project" : "file(s)")
                 .arg(interval)
                 .arg(parser.isSet(eventsOption) ? QString(" and on file events") : QString())
                 .arg(seconds > 0 ? QString("for %1 s").arg(seconds) : QString("until Ctrl-C")));
        for (const QString& d : described)
            line("  " + d);

        // The time counts from here and not from the start of the command. The upper limit of 1e6
        // seconds gives 1,000,000,000 ms, which still fits an int; 0.5 gives 500.
        if (seconds > 0)
            QTimer::singleShot(int(seconds * 1000), &context, []() { QCoreApplication::quit(); });
        // A signal that came during the start-up is still in the pipe and ends the loop at once.
        QCoreApplication::exec();
    }
    // When the time ran out, received() is 0 and no such line appears.
    if (const int signal = pxhostStopSignals::received())
        line(QString("interrupted (%1)").arg(pxhostStopSignals::name(signal)));
    stopNotifier.reset();

    // Orderly: the checker stops before the references go.
    service->setUpdateMonitoringEnabled(false);
    // The references leave while the module is loaded; the last one also stops the checker.
    pxScenegraph::clear();
    // Restored after the scene is cleared, so a further signal during the clean-up is merely noted
    // and does not cut it off.
    pxhostStopSignals::restore();
    line("done");
    return 0;
}
