#include "pxhostReload.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <cstdio>

#include "ExtReference.h"
#include "pxKernelServiceFactory.h"
#include "pxReferenceInterface.h"
#include "pxReferenceService.h"
#include "pxReferenceTypes.h"
#include "pxScenegraph.h"
#include "pxTypeConverter.h"
#include "pxhostProject.h"
#include "pxhostSourceFiles.h"

using osg::NodePtr;
using namespace pxhostSourceFiles;

namespace {

const char* const usage = "Usage: pxhost reload [--outdated] [--json] PROJECT.xpb\n"
                          "\n"
                          "Reads the source files of the project's source references again and puts\n"
                          "their new content in place (each reference keeps its place, name and\n"
                          "transformation), saves the project and prints each reloaded reference.\n"
                          "A file that cannot be read is named with the reason; its reference stays\n"
                          "as it was.\n"
                          "\n"
                          "  --outdated   only the references whose file changed since its last import\n"
                          "               (references whose file is missing are named, not reloaded)\n"
                          "  --json       print the result as JSON on the standard output\n"
                          "\n"
                          "Exit status: 0 when every chosen reference was reloaded (or none needed\n"
                          "it), 1 when any failed or the project could not be read or saved, 2 for a\n"
                          "wrong command line.\n";

osg::UInt32 sourceState(const NodePtr& node) {
    auto* core = dynamic_cast<osg::ExtReference*>(node->coreRaw());
    return core && core->getSourceFile() != osg::NullFC ? core->getSourceFile()->getState()
                                                        : osg::UInt32(pxReferenceTypes::NoFileReference);
}

} // namespace

int runReloadCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption outdatedOption("outdated", "Only changed files.");
    QCommandLineOption jsonOption("json", "Print JSON.");
    QCommandLineOption helpOption({"h", "help"}, "Show help.");
    parser.addOption(outdatedOption);
    parser.addOption(jsonOption);
    parser.addOption(helpOption);
    if (!parser.parse(QStringList("pxhost reload") + arguments)) {
        std::fprintf(stderr, "pxhost reload: %s\n\n%s", qPrintable(parser.errorText()), usage);
        return 2;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "pxhost reload: one project is needed\n\n%s", usage);
        return 2;
    }
    const QString project = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    if (!checkProjectPath("reload", project))
        return 2;
    pxReferenceInterface* references = referenceInterface("reload");
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    if (!references || !service)
        return 1;

    // Opened as the host opens a project: files that moved with it are found again.
    pxhostProject opened;
    QString reason;
    if (!opened.open(project, {}, reason)) {
        std::fprintf(stderr, "pxhost reload: could not read the project %s: %s\n", qPrintable(project),
                     qPrintable(reason));
        return 1;
    }
    ErrorLines errors;

    // The states stored with the project are those of its last save: the
    // files are looked at again now.
    NodePtr root = pxScenegraph::getRoot();
    references->updateReferences(root, pxReferenceInterface::UpdateFileStates);
    const bool onlyOutdated = parser.isSet(outdatedOption);
    QList<pxdReferenceNode> chosen;
    QJsonArray missing;
    std::vector<NodePtr> chosenNodes;
    for (const NodePtr& node : references->findExtReferences(root, 0)) {
        if (sourcePath(node).isEmpty())
            continue;
        if (onlyOutdated && sourceState(node) == pxReferenceTypes::Missing) {
            // Not a change to reload, but the user should hear of it.
            const QJsonObject described = describe(node);
            missing.append(described);
            std::fprintf(stderr, "pxhost reload: the source file of %s is missing: %s\n",
                         qPrintable(described["name"].toString()), qPrintable(described["file"].toString()));
        }
        if (onlyOutdated && sourceState(node) != pxReferenceTypes::Outdated)
            continue;
        chosen.append(pxdReferenceNode(pxTypeConverter::convertNode(node)));
        chosenNodes.push_back(node);
    }

    const bool json = parser.isSet(jsonOption);
    QJsonArray reloaded, failed;
    if (!chosen.isEmpty()) {
        std::vector<NodePtr> done;
        for (const pxdReferenceNode& node : service->reimportReferences(chosen))
            done.push_back(pxTypeConverter::convertNode(node));
        for (const NodePtr& node : chosenNodes) {
            const QJsonObject described = describe(node);
            if (std::find(done.begin(), done.end(), node) != done.end()) {
                reloaded.append(described);
                if (!json)
                    std::printf("reloaded %s\n", qPrintable(describeLine(described)));
            } else {
                QJsonObject failure = described;
                failure["error"] = errors.take();
                failed.append(failure);
            }
        }
    } else if (!json) {
        std::printf("nothing to reload: %s\n",
                    onlyOutdated ? "no source file changed" : "the project has no source references");
    }

    bool saved = reloaded.isEmpty();
    if (!reloaded.isEmpty()) {
        saved = opened.save(reason);
        if (!saved)
            std::fprintf(stderr, "pxhost reload: could not save the project %s: %s\n", qPrintable(project),
                         qPrintable(reason));
        else if (!json)
            std::printf("saved %s\n", qPrintable(project));
    }
    if (!json && !failed.isEmpty())
        std::fprintf(stderr, "pxhost reload: %d of %d reference(s) could not be reloaded\n",
                     int(failed.size()), int(chosenNodes.size()));
    if (json)
        printJson(QJsonObject{{"project", project},
                              {"saved", saved},
                              {"reloaded", reloaded},
                              {"failed", failed},
                              {"missing", missing}});
    return failed.isEmpty() && saved ? 0 : 1;
}
