#include "pxhostImport.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <cstdio>

#include "ExtReference.h"
#include "pxFileIO.h"
#include "pxReferenceInterface.h"
#include "pxScenegraph.h"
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
                          "Exit status: 0 when every file was imported, 1 when any failed or the\n"
                          "project could not be read or saved, 2 for a wrong command line.\n";

} // namespace

int runImportCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption jsonOption("json", "Print JSON.");
    QCommandLineOption helpOption({"h", "help"}, "Show help.");
    parser.addOption(jsonOption);
    parser.addOption(helpOption);
    if (!parser.parse(QStringList("pxhost import") + arguments)) {
        std::fprintf(stderr, "pxhost import: %s\n\n%s", qPrintable(parser.errorText()), usage);
        return 2;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(usage, stdout);
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() < 2) {
        std::fprintf(stderr, "pxhost import: a project and at least one file are needed\n\n%s", usage);
        return 2;
    }
    const QString project = QFileInfo(positional.first()).absoluteFilePath();
    if (!checkProjectPath("import", project))
        return 2;
    pxReferenceInterface* references = referenceInterface("import");
    if (!references)
        return 1;

    // An existing project is opened as the host opens one: files that moved
    // with it are found again.
    pxhostProject opened;
    QString reason;
    if (QFileInfo::exists(project) && !opened.open(project, {}, reason)) {
        std::fprintf(stderr, "pxhost import: could not read the project %s: %s; nothing imported\n",
                     qPrintable(project), qPrintable(reason));
        return 1;
    }
    ErrorLines errors;

    const bool json = parser.isSet(jsonOption);
    NodePtr root = pxScenegraph::getRoot();
    QJsonArray imported, failed;
    for (const QString& argument : positional.mid(1)) {
        const QString file = QFileInfo(argument).absoluteFilePath();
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
            std::fprintf(stderr, "pxhost import: the module made no source reference of %s\n",
                         qPrintable(file));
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
                const std::string relative = QDir(QFileInfo(project).absolutePath())
                                                 .relativeFilePath(QString::fromStdString(source->getPath()))
                                                 .toUtf8()
                                                 .toStdString();
                osg::beginEditCP(source, osg::FileReference::RelativePathFieldMask);
                source->setRelativePath(relative);
                osg::endEditCP(source, osg::FileReference::RelativePathFieldMask);
            }
        }
        const QJsonObject described = describe(reference);
        imported.append(described);
        if (!json)
            std::printf("imported %s\n", qPrintable(describeLine(described)));
    }

    bool saved = false;
    if (!imported.isEmpty()) {
        saved = opened.saveAs(project, reason);
        if (!saved)
            std::fprintf(stderr, "pxhost import: could not save the project %s: %s\n", qPrintable(project),
                         qPrintable(reason));
        else if (!json)
            std::printf("saved %s\n", qPrintable(project));
    }
    if (!json && !failed.isEmpty())
        std::fprintf(stderr, "pxhost import: %d of %d file(s) could not be imported\n", int(failed.size()),
                     int(positional.size() - 1));
    if (json)
        printJson(
            QJsonObject{{"project", project}, {"saved", saved}, {"imported", imported}, {"failed", failed}});
    return failed.isEmpty() && saved ? 0 : 1;
}
