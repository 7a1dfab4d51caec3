/*
 * Opens a project, has the reference module write its smart references and works out from the
 * files themselves which ones were written. Path, time stamp, size and changed flag are noted for
 * each reference core before the export and compared with what is there afterwards, because the
 * export call's own result is not used. Log lines are captured during that call, both for the
 * report and as a source of reasons. The findings are merged into one exit code, and the project
 * is saved after the comparison if at least one file was written.
 */
#include "pxhostExport.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxController.h"
#include "Kernel/pxInterfaceFactory.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxLog.h"
#include "Scene/pxScenegraph.h"
#include "Services/pxReferenceService.h"
#include "model/pxReferenceInterface.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
#include "pxhostLabels.h"
#include "pxhostProject.h"

namespace {

const char* const usage =
    "Usage: pxhost export PROJECT.xpb [--location source|custom] [--to DIR] [--json] [--force]\n"
    "\n"
    "Opens the project, writes every smart reference of its scene to its file\n"
    "(nested references first), saves the project and prints each file written\n"
    "or why it was not. A smart reference without a file gets one: next to the\n"
    "file it was imported from (--location source, the default) or in DIR\n"
    "(--location custom, or --to DIR alone); one that was not imported goes\n"
    "beside the project, or into DIR with --location custom.\n"
    "\n"
    "  --json   one JSON object on standard output instead of the text report\n"
    "  --force  also write over a file that changed on disk since the reference\n"
    "           was loaded or saved (without it such a file is kept and reported)\n"
    "\n"
    "The project is saved when a file was written, and left as it is otherwise.\n"
    "Exit codes: 0 every file that had to be written was written, 1 one could\n"
    "not be written, 2 a smart file is missing, 3 the project cannot be read or\n"
    "saved, 64 wrong arguments.\n";

// What a file looked like before the export, to tell afterwards whether it was written.
struct FileStamp {
    bool exists = false;
    QDateTime modified;
    // No real file has a negative size, so -1 marks a stamp for which nothing was found.
    qint64 size = -1;
};

// An empty path, which is what a reference without a file has, gives the default stamp. A file
// that the export then creates counts as new.
FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    if (path.empty())
        return stamp;
    const QFileInfo info(QString::fromStdString(path));
    stamp.exists = info.exists();
    if (stamp.exists) {
        stamp.modified = info.lastModified();
        stamp.size = info.size();
    }
    return stamp;
}

// One smart file as it stood just before the export. The stamp, the changed flag and the old path
// are copies, since the export can alter what they were read from; node and core are kept so that
// the path and state can be read again afterwards.
struct Entry {
    osg::NodePtr node;
    osg::ExtReferencePtr core;
    FileStamp before;
    bool changed = false;
    // The smart file's path before the export, which may give it a new one.
    std::string pathBefore;
};

// Gives a null pointer when the node's core is not a reference. The code below uses the result
// unchecked, so it is meant for nodes that findExtReferences returned.
osg::ExtReferencePtr coreOf(const osg::NodePtr& node) {
    return osg::ExtReferencePtr(dynamic_cast<osg::ExtReference*>(node->coreRaw()));
}

// An empty result covers two cases: the core has no file object, or it has one without a path.
std::string smartPath(const osg::ExtReferencePtr& core) {
    return core->getSmartFile() != osg::NullFC ? core->getSmartFile()->getPath() : std::string();
}

// Why the export did not write the reference's file; empty when it did.
// code: what it means for the exit code.
QString reasonNotWritten(const Entry& entry, const std::vector<std::string>& messages, int& code) {
    // The path is read again here because the export may have given the reference one; the stamp
    // taken before belongs to pathBefore.
    const std::string path = smartPath(entry.core);
    const FileStamp after = stampOf(path);
    // Written means that the file exists now and either did not before or differs in time or size.
    // A reference that had no path and now has a file is written, since before.exists is false. A
    // file of 4096 bytes with the same time and size as before is not, and the tests below look
    // for the reason.
    const bool written = after.exists && (!entry.before.exists || after.modified != entry.before.modified ||
                                          after.size != entry.before.size);
    // The code stays Done for the reasons that are no failure, such as a reference that is not
    // loaded or unchanged; the other cases below raise it.
    code = pxhostConsole::Done;
    if (written)
        return QString();
    // Tested before the empty path, so that an unloaded reference without a path is reported as
    // not loaded and does not affect the exit code.
    if (entry.core->getState() == pxReferenceTypes::NotLoaded)
        return "not loaded";
    if (path.empty()) {
        code = pxhostConsole::Attention;
        return "no path: no project file to place it beside and no custom folder";
    }
    // From here on the path is not empty, so getSmartFile() is not null (see smartPath); the state
    // test below relies on that.
    const QString file = QString::fromStdString(path);
    // Missing is what a file that went away before the export is; a path
    // the export gave the reference that no file came to is a failed save.
    if (entry.core->getSmartFile()->getState() == pxReferenceTypes::Missing && !after.exists &&
        entry.pathBefore == path) {
        code = pxhostConsole::Missing;
        // "no such file" would only repeat that the file is missing, so the problem is added when
        // it says something else.
        const QString problem = pxhostReadProblem(file);
        return problem.isEmpty() || problem == "no such file" ? QString("its file is missing")
                                                              : "its file is missing: " + problem;
    }
    // The file is there and the reference had no edits before the export, so nothing needed
    // writing and the code stays Done. A changed reference goes on to the failure below.
    if (after.exists && !entry.changed)
        return "unchanged since its last save";
    // What remains is a file that should have been written and was not. The messages are searched
    // from the newest back, so the last one that mentions the path gives the reason.
    code = pxhostConsole::Attention;
    // The module's own words for this file, else what the file system says.
    for (auto it = messages.rbegin(); it != messages.rend(); ++it)
        if (QString::fromStdString(*it).contains(file))
            return "the save failed: " + QString::fromStdString(*it);
    // No message names the file, so the file system is asked what stands in the way of writing it.
    const QString problem = pxhostWriteProblem(file);
    return problem.isEmpty() ? QString("the save failed, and no reason was given")
                             : "the save failed: " + problem;
}

} // namespace

// The arguments are checked before the project is opened, so a usage error ends the command with
// the scene and the files untouched.
int runExportCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption locationOption("location", "source or custom.", "WHERE");
    QCommandLineOption toOption("to", "Custom export folder.", "DIR");
    QCommandLineOption jsonOption("json", "JSON output.");
    QCommandLineOption forceOption("force", "Overwrite files that changed on disk since they were loaded.");
    parser.addOptions({locationOption, toOption, jsonOption, forceOption});
    parser.addPositionalArgument("project", "The project file.");
    int parsed = 0;
    // The two numbers are the least and the most positional arguments accepted. When parsing ends
    // the command, parsed holds the exit code to return.
    if (!pxhostParseArguments(parser, {"export", usage, 1, 1, "exactly one project file"}, arguments, parsed))
        return parsed;
    const bool json = parser.isSet(jsonOption);
    // Made absolute so that the export, the messages and the report name the project the same way
    // however it was typed.
    const QString project = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    // Without --location, --to decides: "--to out" alone means custom, and neither option means
    // source. The contradictions are refused below: custom without a folder, and source with one.
    // An empty --to value also selects custom and is then refused for lack of a folder.
    QString location = parser.value(locationOption);
    if (location.isEmpty())
        location = parser.isSet(toOption) ? "custom" : "source";
    if (location != "source" && location != "custom")
        return pxhostFail(json, pxhostConsole::Usage,
                          QString("--location is source or custom, not '%1'").arg(location));
    if (location == "custom" && parser.value(toOption).isEmpty())
        return pxhostFail(json, pxhostConsole::Usage, "--location custom needs --to DIR");
    if (location == "source" && parser.isSet(toOption))
        return pxhostFail(json, pxhostConsole::Usage, "--to goes with --location custom");
    if (!pxFileIO::isProjectFile(project))
        return pxhostFail(json, pxhostConsole::Usage,
                          QString("'%1' is not a project file (.xpb)").arg(project));

    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    auto* references = pxInterfaceFactory::the().get<pxReferenceInterface>();
    if (service == nullptr || references == nullptr)
        return pxhostFail(json, pxhostConsole::Unreadable,
                          "the reference module is not loaded (see --plugin-dir)");
    // Sent before the project is opened, so that the setting is in place for the whole run.
    // Without --force nothing is sent and the module keeps its own setting.
    if (parser.isSet(forceOption)) {
        pxMessage settings;
        settings.set("overwriteChangedFiles", boost::any(true));
        pxController::call("referenceLiveSettings", settings, 0);
    }
    // Opened as the host opens a project, nested smart references loaded in
    // their places, so that every one of them is exported and reported.
    pxhostProject opened;
    QString reason;
    if (!opened.open(project, {}, reason))
        return pxhostFail(json, pxhostConsole::Unreadable, QString("cannot read %1: %2").arg(project, reason),
                          {{"project", project}, {"saved", false}});
    service->setExportLocation(location == "custom" ? pxReferenceTypes::CustomExportFolder
                                                    : pxReferenceTypes::NextToSource);
    // A relative DIR is resolved against the current folder, where the person typed it, not
    // against the project's folder.
    if (location == "custom")
        service->setCustomExportPath(QDir(parser.value(toOption)).absolutePath());

    // Each smart file once, in scene order; the report runs in save order, nested files first.
    std::vector<Entry> entries;
    std::set<osg::ExtReferencePtr> seen;
    const osg::NodePtr root = pxScenegraph::getRoot();
    for (const osg::NodePtr& node : references->findExtReferences(root, pxReferenceInterface::SmartOnly)) {
        // Several nodes can share one reference core. insert().second is false for a core already
        // met, so three nodes on one core give one entry, reported under the name of the first.
        osg::ExtReferencePtr core = coreOf(node);
        if (!seen.insert(core).second)
            continue;
        // All of this has to be read before the export runs; afterwards the old time stamp, path
        // and changed flag could no longer be told.
        entries.push_back({node, core, stampOf(smartPath(core)), references->isChanged(node), smartPath(core)});
    }

    std::vector<std::string> messages;
    // The sink writes into the local messages list, so it has to be replaced before this function
    // returns; that happens right after the export. Until then log lines are collected with their
    // level in front instead of being shown.
    pxLog::setSink([&messages](pxLog::Level level, const std::string& text) {
        messages.push_back(std::string(pxLog::levelName(level)) + ": " + text);
    });
    references->exportSmartReferences(root, project.toUtf8().constData());
    pxhostConsole::restoreLogSink();

    int exitCode = pxhostConsole::Done;
    bool anyWritten = false;
    QJsonArray files;
    if (!json)
        std::printf("%s: %d smart reference(s)\n", qPrintable(pxhostConsole::printable(project)),
                    int(entries.size()));
    // Scene order has a holder before what is nested in it, so going backwards reports the nested
    // file first: body, dashboard is listed as dashboard, body.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        int code = pxhostConsole::Done;
        const QString why = reasonNotWritten(*it, messages, code);
        // The codes of all entries are merged, so that a failed file still shows in the exit code
        // when files after it were written.
        exitCode = pxhostConsole::worst(exitCode, code);
        anyWritten = anyWritten || why.isEmpty();
        // Read after the export, so that a reference which has just been given a file is reported
        // with its new path.
        const QString path = QString::fromStdString(smartPath(it->core));
        const QString name = QString::fromStdString(it->node->getName());
        if (json) {
            QJsonObject file{{"name", name}, {"path", path}, {"written", why.isEmpty()}};
            if (!why.isEmpty())
                file.insert("reason", why);
            files.append(file);
        } else if (why.isEmpty()) {
            std::printf("  written      %s %s  %s\n", qPrintable(pxhostConsole::printable(name)),
                        qPrintable(referenceLabel(it->node)), qPrintable(pxhostConsole::printable(path)));
        } else {
            std::printf("  not written  %s %s  %s: %s\n", qPrintable(pxhostConsole::printable(name)),
                        qPrintable(referenceLabel(it->node)),
                        qPrintable(path.isEmpty() ? QString("(no path)") : pxhostConsole::printable(path)),
                        qPrintable(pxhostConsole::printable(why)));
        }
    }
    // The project records the files written into it (their paths and
    // checksums); when none was, it stays as it is, not written again.
    bool saved = false;
    // Stays empty unless the save fails, and is tested below to decide whether an error is
    // reported.
    QString saveError;
    if (anyWritten) {
        // A failed save sets the exit code outright, whatever the files gave. The smart files
        // already written stay on disk.
        saved = opened.save(saveError);
        if (!saved)
            exitCode = pxhostConsole::Unreadable;
    }
    // In JSON mode the collected log lines go into the object itself, so that standard output
    // holds nothing but one JSON document.
    if (json) {
        QJsonArray log;
        for (const std::string& message : messages)
            log.append(QString::fromStdString(message));
        QJsonObject report{{"project", project},
                           {"saved", saved},
                           {"files", files},
                           {"messages", log},
                           {"exitCode", exitCode}};
        if (!saveError.isEmpty())
            report.insert("error", saveError);
        std::printf("%s", QJsonDocument(report).toJson(QJsonDocument::Indented).constData());
    } else {
        for (const std::string& message : messages)
            std::printf("  %s\n", qPrintable(pxhostConsole::printable(QString::fromStdString(message))));
        // When files were written but the save failed, neither line is printed; the error below
        // tells it instead.
        if (saved)
            std::printf("saved %s\n", qPrintable(pxhostConsole::printable(project)));
        else if (!anyWritten)
            std::printf("%s not written: nothing in it changed\n",
                        qPrintable(pxhostConsole::printable(project)));
    }
    // Reported in both modes; with --json the same text is also in the object's "error" field.
    if (!saveError.isEmpty())
        pxhostConsole::error(QString("could not save %1: %2").arg(project, saveError));
    return exitCode;
}
