/*
 * Runs a one-shot reload: opens the project, refreshes the file states, picks the source
 * references, has the reference service import them again, and saves. Selection and result travel
 * as scene nodes: the nodes handed to the service are compared with those it returns, and a chosen
 * node that does not come back counts as failed. Findings collect in three JSON arrays (reloaded,
 * failed, missing) that feed the exit code and the report. With --json the progress lines are held
 * back and one report is printed at the end.
 */
#include "pxhostReload.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <algorithm>
#include <cstdio>

#include "Ext/ExtReference.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Services/pxReferenceTypes.h"
#include "model/pxReferenceInterface.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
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
                          "Exit codes: 0 every chosen reference was reloaded (or none needed it),\n"
                          "1 one failed although its file is there, 2 a source file is missing or\n"
                          "cannot be read, 3 the project cannot be read or saved, 64 wrong\n"
                          "arguments.\n";

// Yields NoFileReference both for a node whose core is no ExtReference and for one without a
// source file, so callers can compare the result without null checks. The node itself must not be
// null.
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
    parser.addOption(outdatedOption);
    parser.addOption(jsonOption);
    parser.addPositionalArgument("project", "The project file.");
    int parsed = 0;
    // A false return means the command ends here, with the code that the parser left in parsed.
    if (!pxhostParseArguments(parser, {"reload", usage, 1, 1, "exactly one project file"}, arguments, parsed))
        return parsed;
    const bool json = parser.isSet(jsonOption);
    const QString project = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    if (!checkProjectPath("reload", project))
        return pxhostFail(json, pxhostConsole::Usage,
                          QString("'%1' is not a project file (.xpb)").arg(project));
    pxReferenceInterface* references = referenceInterface("reload");
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    if (!references || !service)
        return pxhostFail(json, pxhostConsole::Unreadable, "the reference module is not loaded");

    // Opened as the host opens a project: files that moved with it are found again.
    pxhostProject opened;
    QString reason;
    if (!opened.open(project, {}, reason))
        return pxhostFail(json, pxhostConsole::Unreadable,
                          QString("could not read the project %1: %2").arg(project, reason),
                          {{"project", project}, {"saved", false}});
    // In place before the reimport, because take() supplies the error text of each failed
    // reference further down.
    ErrorLines errors;

    // The states stored with the project are those of its last save: the
    // files are looked at again now.
    NodePtr root = pxScenegraph::getRoot();
    references->updateReferences(root, pxReferenceInterface::UpdateFileStates);
    const bool onlyOutdated = parser.isSet(outdatedOption);
    QList<pxdReferenceNode> chosen;
    QJsonArray missing;
    std::vector<NodePtr> chosenNodes;
    for (const NodePtr& node : references->findExtReferences(root, pxReferenceInterface::AllReferences)) {
        if (sourcePath(node).isEmpty())
            continue;
        // A Missing node is reported here and then dropped by the next test, since Missing is not
        // Outdated. Without --outdated it passes both tests, is tried like the others and ends in
        // failed if the service does not return it.
        if (onlyOutdated && sourceState(node) == pxReferenceTypes::Missing) {
            // Not a change to reload, but the user should hear of it.
            const QJsonObject described = describe(node);
            missing.append(described);
            pxhostConsole::error(QString("the source file of %1 is missing: %2")
                                     .arg(described["name"].toString(), described["file"].toString()));
        }
        if (onlyOutdated && sourceState(node) != pxReferenceTypes::Outdated)
            continue;
        // Both lists grow together: chosen is what the service takes, chosenNodes is what its
        // answer is compared with.
        chosen.append(pxdReferenceNode(pxTypeConverter::convertNode(node)));
        chosenNodes.push_back(node);
    }

    QJsonArray reloaded, failed;
    // A missing or unreadable source file outweighs a reload that failed otherwise.
    int exitCode = missing.isEmpty() ? pxhostConsole::Done : pxhostConsole::Missing;
    if (!chosen.isEmpty()) {
        // The service returns the references it reloaded; converted back to nodes, they can be
        // searched for each chosen one.
        std::vector<NodePtr> done;
        for (const pxdReferenceNode& node : service->reimportReferences(chosen))
            done.push_back(pxTypeConverter::convertNode(node));
        for (const NodePtr& node : chosenNodes) {
            // Described after the reimport, so the entry shows the reference as it is now.
            const QJsonObject described = describe(node);
            if (std::find(done.begin(), done.end(), node) != done.end()) {
                reloaded.append(described);
                if (!json)
                    std::printf("reloaded %s\n",
                                qPrintable(pxhostConsole::printable(describeLine(described))));
            } else {
                QJsonObject failure = described;
                failure["error"] = errors.take();
                failed.append(failure);
                // The file is checked once more to sort the failure: if it can be read, the reload
                // itself went wrong (Attention), otherwise the file is the cause (Missing). One
                // failure of each kind ends as Missing.
                const bool readable = pxhostReadProblem(described["file"].toString()).isEmpty();
                exitCode = pxhostConsole::worst(exitCode,
                                                readable ? pxhostConsole::Attention : pxhostConsole::Missing);
            }
        }
    } else if (!json) {
        // With --outdated this can follow missing files named above; exitCode then stays Missing
        // although nothing was chosen.
        std::printf("nothing to reload: %s\n",
                    onlyOutdated ? "no source file changed" : "the project has no source references");
    }

    // Saved only when something was reloaded: nothing else changed the project.
    bool saved = false;
    // A partial success is saved too: with 2 of 3 references reloaded the project is written, and
    // the exit code tells of the third.
    if (!reloaded.isEmpty()) {
        saved = opened.save(reason);
        if (!saved) {
            pxhostConsole::error(QString("could not save the project %1: %2").arg(project, reason));
            // Assigned outright rather than through worst(): an unsaved project replaces whatever
            // code the reloads gave.
            exitCode = pxhostConsole::Unreadable;
        } else if (!json) {
            std::printf("saved %s\n", qPrintable(pxhostConsole::printable(project)));
        }
    } else if (!json) {
        std::printf("%s not written: nothing changed\n", qPrintable(pxhostConsole::printable(project)));
    }
    if (!failed.isEmpty())
        pxhostConsole::error(QString("%1 of %2 reference(s) could not be reloaded")
                                 .arg(failed.size())
                                 .arg(chosenNodes.size()));
    if (json) {
        QJsonObject report{{"project", project}, {"saved", saved},     {"reloaded", reloaded},
                           {"failed", failed},   {"missing", missing}, {"exitCode", exitCode}};
        // Tells a failed save from a run with nothing to save, as saved is false in both.
        if (!saved && !reloaded.isEmpty())
            report.insert("error", reason);
        printJson(report);
    }
    return exitCode;
}
