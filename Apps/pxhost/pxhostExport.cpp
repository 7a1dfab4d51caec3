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

#include "ExtReference.h"
#include "pxController.h"
#include "pxFileIO.h"
#include "pxInterfaceFactory.h"
#include "pxKernelServiceFactory.h"
#include "pxLog.h"
#include "pxReferenceInterface.h"
#include "pxReferenceService.h"
#include "pxScenegraph.h"
#include "pxhostLabels.h"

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
    "Exit status: 0 when every file that had to be written was written and the\n"
    "project was saved, 1 otherwise, 2 for wrong arguments.\n";

// What a file looked like before the export, to tell afterwards whether it was written.
struct FileStamp {
    bool exists = false;
    QDateTime modified;
    qint64 size = -1;
};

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

struct Entry {
    osg::NodePtr node;
    osg::ExtReferencePtr core;
    FileStamp before;
    bool changed = false;
};

osg::ExtReferencePtr coreOf(const osg::NodePtr& node) {
    return osg::ExtReferencePtr(dynamic_cast<osg::ExtReference*>(node->coreRaw()));
}

std::string smartPath(const osg::ExtReferencePtr& core) {
    return core->getSmartFile() != osg::NullFC ? core->getSmartFile()->getPath() : std::string();
}

// Why the export did not write the reference's file; empty when it did.
QString reasonNotWritten(const Entry& entry, bool& failed) {
    const std::string path = smartPath(entry.core);
    const FileStamp after = stampOf(path);
    const bool written = after.exists && (!entry.before.exists || after.modified != entry.before.modified ||
                                          after.size != entry.before.size);
    failed = false;
    if (written)
        return QString();
    if (entry.core->getState() == 1)
        return "not loaded";
    if (path.empty()) {
        failed = true;
        return "no path: no project file to place it beside and no custom folder";
    }
    if (entry.core->getSmartFile()->getState() == 2 && !after.exists) {
        failed = true;
        return "its file is missing";
    }
    if (after.exists && !entry.changed)
        return "unchanged since its last save";
    failed = true;
    return "the save failed (see the messages)";
}

} // namespace

int runExportCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption helpOption({"h", "help"}, "Show help.");
    QCommandLineOption locationOption("location", "source or custom.", "WHERE");
    QCommandLineOption toOption("to", "Custom export folder.", "DIR");
    QCommandLineOption jsonOption("json", "JSON output.");
    QCommandLineOption forceOption("force", "Overwrite files that changed on disk since they were loaded.");
    parser.addOptions({helpOption, locationOption, toOption, jsonOption, forceOption});
    if (!parser.parse(QStringList{"pxhost export"} + arguments)) {
        std::fprintf(stderr, "pxhost export: %s\n\n%s", qPrintable(parser.errorText()), usage);
        return 2;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(usage, stdout);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        std::fprintf(stderr, "pxhost export: give exactly one project file\n\n%s", usage);
        return 2;
    }
    const QString project = QFileInfo(positional.first()).absoluteFilePath();
    QString location = parser.value(locationOption);
    if (location.isEmpty())
        location = parser.isSet(toOption) ? "custom" : "source";
    if (location != "source" && location != "custom") {
        std::fprintf(stderr, "pxhost export: --location is source or custom, not '%s'\n",
                     qPrintable(location));
        return 2;
    }
    if (location == "custom" && parser.value(toOption).isEmpty()) {
        std::fprintf(stderr, "pxhost export: --location custom needs --to DIR\n");
        return 2;
    }
    if (location == "source" && parser.isSet(toOption)) {
        std::fprintf(stderr, "pxhost export: --to goes with --location custom\n");
        return 2;
    }
    if (!pxFileIO::isProjectFile(project) || !QFileInfo(project).isFile()) {
        std::fprintf(stderr, "pxhost export: %s: no project file (.xpb) there\n", qPrintable(project));
        return 1;
    }

    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    auto* references = pxInterfaceFactory::the().get<pxReferenceInterface>();
    if (service == nullptr || references == nullptr) {
        std::fprintf(stderr, "pxhost export: the reference module is not loaded (see --plugin-dir)\n");
        return 1;
    }
    if (parser.isSet(forceOption)) {
        pxMessage settings;
        settings.set("overwriteChangedFiles", boost::any(true));
        pxController::call("referenceLiveSettings", settings, 0);
    }
    if (!pxFileIO::loadProject(project)) {
        std::fprintf(stderr, "pxhost export: cannot open %s (see the messages above)\n", qPrintable(project));
        return 1;
    }
    service->setExportLocation(location == "custom" ? pxReferenceTypes::CustomExportFolder
                                                    : pxReferenceTypes::NextToSource);
    if (location == "custom")
        service->setCustomExportPath(QDir(parser.value(toOption)).absolutePath());

    // Each smart file once, in scene order; the report runs in save order, nested files first.
    std::vector<Entry> entries;
    std::set<osg::ExtReferencePtr> seen;
    const osg::NodePtr root = pxScenegraph::getRoot();
    for (const osg::NodePtr& node : references->findExtReferences(root, pxReferenceInterface::SmartOnly)) {
        osg::ExtReferencePtr core = coreOf(node);
        if (!seen.insert(core).second)
            continue;
        entries.push_back({node, core, stampOf(smartPath(core)), references->isChanged(node)});
    }

    std::vector<std::string> messages;
    pxLog::setSink([&messages](pxLog::Level level, const std::string& text) {
        messages.push_back(std::string(pxLog::levelName(level)) + ": " + text);
    });
    references->exportSmartReferences(root, project.toUtf8().constData());
    pxLog::resetSink();

    const bool json = parser.isSet(jsonOption);
    bool anyFailed = false;
    QJsonArray files;
    if (!json)
        std::printf("%s: %d smart reference(s)\n", qPrintable(project), int(entries.size()));
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        bool failed = false;
        const QString reason = reasonNotWritten(*it, failed);
        anyFailed = anyFailed || failed;
        const QString path = QString::fromStdString(smartPath(it->core));
        const QString name = QString::fromStdString(it->node->getName());
        if (json) {
            QJsonObject file{{"name", name}, {"path", path}, {"written", reason.isEmpty()}};
            if (!reason.isEmpty())
                file.insert("reason", reason);
            files.append(file);
        } else if (reason.isEmpty()) {
            std::printf("  written      %s %s  %s\n", qPrintable(name), qPrintable(referenceLabel(it->node)),
                        qPrintable(path));
        } else {
            std::printf("  not written  %s %s  %s: %s\n", qPrintable(name),
                        qPrintable(referenceLabel(it->node)),
                        qPrintable(path.isEmpty() ? QString("(no path)") : path), qPrintable(reason));
        }
    }
    const bool saved = pxFileIO::saveProject(project);
    if (json) {
        QJsonArray log;
        for (const std::string& message : messages)
            log.append(QString::fromStdString(message));
        const QJsonObject report{{"project", project}, {"saved", saved}, {"files", files}, {"messages", log}};
        std::printf("%s\n", QJsonDocument(report).toJson(QJsonDocument::Indented).constData());
    } else {
        for (const std::string& message : messages)
            std::printf("  %s\n", message.c_str());
        if (saved)
            std::printf("saved %s\n", qPrintable(project));
        else
            std::printf("could not save %s (see the messages above)\n", qPrintable(project));
    }
    return saved && !anyFailed ? 0 : 1;
}
