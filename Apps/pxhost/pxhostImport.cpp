#include "pxhostImport.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <cstdio>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "Scene/pxScenegraph.h"
#include "model/pxReferenceInterface.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
#include "pxhostProject.h"
#include "pxhostSourceFiles.h"

using osg::NodePtr;
using namespace pxhostSourceFiles;

namespace {

const char* const usage = "Usage: pxhost import [--json] PROJECT.xpb FILE...\n"
                          "\n"
                          "Imports each geometry or CAD FILE (OBJ, STL, PLY, glTF, FBX, COLLADA and\n"
                          "every other format the importer library reads) into the project as one\n"
                          "source reference under the root, then saves the project. A project that\n"
                          "does not exist yet is created. Files that cannot be imported are named\n"
                          "with the reason and leave the project as it was; the others are saved.\n"
                          "\n"
                          "  --json    print the result as JSON on the standard output\n"
                          "\n"
                          "A smart file (one that holds a reference's content) is no project: an\n"
                          "import into it is refused, and nothing is written.\n"
                          "\n"
                          "Exit codes: 0 every file was imported and the project saved, 3 a file\n"
                          "could not be imported or the project could not be read or saved (or is\n"
                          "a smart file), 64 wrong arguments.\n";

// The name of a reference in the opened project whose smart file is the
// project file itself (through a link too); empty when there is none.
QString referenceHoldingItself(const pxhostProject& opened) {
    const QString self = QFileInfo(opened.file()).canonicalFilePath();
    if (self.isEmpty())
        return QString();
    for (const pxhostReferenceRow& row : opened.references())
        if (row.smart.present && !row.smart.path.isEmpty() &&
            QFileInfo(row.smart.path).canonicalFilePath() == self)
            return row.name;
    return QString();
}

} // namespace

int runImportCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption jsonOption("json", "Print JSON.");
    parser.addOption(jsonOption);
    parser.addPositionalArgument("project", "The project file.");
    parser.addPositionalArgument("files", "The files to import.", "FILE...");
    int parsed = 0;
    if (!pxhostParseArguments(parser, {"import", usage, 2, -1, "a project and at least one file"}, arguments,
                              parsed))
        return parsed;
    const bool json = parser.isSet(jsonOption);
    const QStringList positional = parser.positionalArguments();
    const QString project = QFileInfo(positional.first()).absoluteFilePath();
    if (!checkProjectPath("import", project))
        return pxhostFail(json, pxhostConsole::Usage,
                          QString("'%1' is not a project file (.xpb)").arg(project));
    pxReferenceInterface* references = referenceInterface("import");
    if (!references)
        return pxhostFail(json, pxhostConsole::Unreadable, "the reference module is not loaded");

    // An existing project is opened as the host opens one: files that moved
    // with it are found again.
    pxhostProject opened;
    QString reason;
    const bool exists = QFileInfo::exists(project) || QFileInfo(project).isSymLink();
    if (exists && !opened.open(project, {}, reason))
        return pxhostFail(json, pxhostConsole::Unreadable,
                          QString("could not read the project %1: %2; nothing imported").arg(project, reason),
                          {{"project", project}, {"saved", false}});
    if (!exists)
        opened.startNew(project);
    // A smart file holds its reference node itself: opened as a project, that
    // node refers to the file it lies in and is left unloaded as a cycle.
    // Saved as a project with an import, the file would refer to itself and
    // lose everything the reference held.
    const QString holder = referenceHoldingItself(opened);
    if (!holder.isEmpty())
        return pxhostFail(
            json, pxhostConsole::Unreadable,
            QString("Can't import into %1: it is the smart file of \"%2\", which it holds itself; "
                    "saved as a project it would refer to itself and lose what it holds. Import "
                    "into the project that uses it; nothing imported")
                .arg(project, holder),
            {{"project", project}, {"saved", false}});
    ErrorLines errors;

    NodePtr root = pxScenegraph::getRoot();
    QJsonArray imported, failed;
    for (const QString& argument : positional.mid(1)) {
        const QString file = QFileInfo(argument).absoluteFilePath();
        // A FIFO would block the reader; a link loop or a folder has nothing to read.
        const QString problem = pxhostReadProblem(file);
        if (!problem.isEmpty()) {
            const QString error = QString("Can't import '%1': %2").arg(file, problem);
            pxhostConsole::error(error);
            failed.append(QJsonObject{{"file", file}, {"error", error}});
            continue;
        }
        NodePtr top = pxFileIO::importFile(file, root);
        if (top == osg::NullFC) {
            failed.append(QJsonObject{{"file", file}, {"error", errors.take()}});
            continue;
        }
        NodePtr reference = references->createSourceReferenceNode(file.toUtf8().toStdString(), top);
        if (reference == osg::NullFC) {
            // The content stays out of the project rather than in it without its reference.
            pxScenegraph::deleteNode(top, true);
            failed.append(
                QJsonObject{{"file", file}, {"error", "the module made no source reference of it"}});
            pxhostConsole::error(QString("the module made no source reference of %1").arg(file));
            continue;
        }
        // Content that is not a transform gets a new reference node above
        // it, which has no place yet.
        if (reference != osg::NullFC && reference->getParent() == osg::NullFC) {
            osg::beginEditCP(root, osg::Node::ChildrenFieldMask);
            root->addChild(reference);
            osg::endEditCP(root, osg::Node::ChildrenFieldMask);
        }
        // Stored relative to the project as well, so that the file is found
        // again when the project moves together with it.
        if (osg::ExtReference* core = dynamic_cast<osg::ExtReference*>(reference->coreRaw())) {
            const osg::FileReferencePtr source = core->getSourceFile();
            if (source != osg::NullFC && !source->getPath().empty()) {
                const std::string relative =
                    references->makeRelativePath(source->getPath(), project.toUtf8().toStdString());
                osg::beginEditCP(source, osg::FileReference::RelativePathFieldMask);
                source->setRelativePath(relative);
                osg::endEditCP(source, osg::FileReference::RelativePathFieldMask);
            }
        }
        const QJsonObject described = describe(reference);
        imported.append(described);
        if (!json)
            std::printf("imported %s\n", qPrintable(pxhostConsole::printable(describeLine(described))));
    }

    bool saved = false;
    int exitCode = failed.isEmpty() ? pxhostConsole::Done : pxhostConsole::Unreadable;
    if (!imported.isEmpty()) {
        saved = opened.saveAs(project, reason);
        if (!saved) {
            pxhostConsole::error(QString("could not save the project %1: %2").arg(project, reason));
            exitCode = pxhostConsole::Unreadable;
        } else if (!json) {
            std::printf("saved %s\n", qPrintable(pxhostConsole::printable(project)));
        }
    } else if (!json) {
        std::printf("nothing imported; %s not written\n", qPrintable(pxhostConsole::printable(project)));
    }
    if (!failed.isEmpty())
        pxhostConsole::error(
            QString("%1 of %2 file(s) could not be imported").arg(failed.size()).arg(positional.size() - 1));
    if (json) {
        QJsonObject report{{"project", project},
                           {"saved", saved},
                           {"imported", imported},
                           {"failed", failed},
                           {"exitCode", exitCode}};
        if (!saved && !imported.isEmpty())
            report.insert("error", reason);
        printJson(report);
    }
    return exitCode;
}
