// pxhost: a command-line host that loads the reference module and drives it
// the way the host's user interface and scripting would.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "pxKernel.h"
#include "pxhostCheck.h"
#include "pxhostDemo.h"
#include "pxhostEditor.h"
#include "pxhostExport.h"
#include "pxhostImport.h"
#include "pxhostLabels.h"
#include "pxhostProgress.h"
#include "pxhostReload.h"
#include "pxhostRepair.h"
#include "pxhostSample.h"
#include "pxhostStatus.h"
#include "pxhostStopSignals.h"
#include "pxhostWatch.h"

namespace {

const char* const helpText = "Usage: pxhost [--plugin-dir DIR] COMMAND [ARGUMENTS]\n"
                             "\n"
                             "Starts the host kernel, loads the module libraries (lib*.so) from the\n"
                             "plug-in folder, runs their registrars and starts the services, then runs\n"
                             "COMMAND.\n"
                             "\n"
                             "Commands:\n"
                             "  demo      a short scripted session: builds a small scene with one\n"
                             "            reference node, starts a new scene, imports, selects nodes,\n"
                             "            and prints every signal of the reference service\n"
                             "  watch [--interval MS] [--for SECONDS] [--events] [--reload] FILE...\n"
                             "            one reference node per file; watches the files in the\n"
                             "            background and prints every change of their state and every\n"
                             "            notification, with a time stamp, until --for seconds have\n"
                             "            passed or Ctrl-C is pressed (pxhost watch --help for more)\n"
                             "  check [--json] FILE...\n"
                             "            validates scene and project files and prints their counts\n"
                             "            or the reason they are not valid; exit code 1 if any is not\n"
                             "  export PROJECT.xpb [--location source|custom] [--to DIR] [--json] [--force]\n"
                             "            writes every smart reference of the project to its file,\n"
                             "            nested ones first, saves the project and prints each file\n"
                             "            written or why not (pxhost export --help for more)\n"
                             "  import [--json] PROJECT.xpb FILE...\n"
                             "            imports each geometry file as a source reference into the\n"
                             "            project and saves it (pxhost import --help for more)\n"
                             "  reload [--outdated] [--json] PROJECT.xpb\n"
                             "            reloads the project's source references from their files\n"
                             "            and saves it (pxhost reload --help for more)\n"
                             "  status [--json] [--no-color] PROJECT.xpb\n"
                             "            the reference tree of a project with file states and paths;\n"
                             "            exit code 0 all up to date, 1 some outdated, 2 some missing,\n"
                             "            3 the project cannot be read\n"
                             "  repair [--search DIR]... [--dry-run] [--json] PROJECT.xpb\n"
                             "            finds every referenced file again and saves the project;\n"
                             "            exit code 0 all found, 2 some still missing, 3 the project\n"
                             "            cannot be read or written\n"
                             "  sample [--json] DIR\n"
                             "            writes a small sample project (a car) into DIR\n"
                             "  editor [--interval MS] [PROJECT.xpb | --sample DIR]\n"
                             "            the Reference Editor window (pxhost editor --help for more)\n"
                             "\n"
                             "Every command takes --help. status, repair, sample and editor exit with 64\n"
                             "on wrong arguments; pxhost itself exits with 2 for a missing or unknown\n"
                             "command.\n"
                             "\n"
                             "Options:\n"
                             "  --plugin-dir DIR   where the module libraries are (default: the build's\n"
                             "                     plug-in folder, " PX_DEFAULT_PLUGIN_DIR ")\n"
                             "  --no-color         reference labels without colours (they are coloured\n"
                             "                     only on a terminal anyway)\n"
                             "  -h, --help         this text\n";

} // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> app = createHostApplication(argc, argv);
    QCoreApplication::setApplicationName("pxhost");

    // --no-color holds for every command, wherever it stands.
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.removeAll("--no-color") > 0)
        setLabelColoursWanted(false);

    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    QCommandLineOption helpOption({"h", "help"}, "Show help.");
    QCommandLineOption pluginOption("plugin-dir", "Plug-in folder.", "DIR", PX_DEFAULT_PLUGIN_DIR);
    parser.addOption(helpOption);
    parser.addOption(pluginOption);
    parser.addPositionalArgument("command", "The command to run.");
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "pxhost: %s\n\n%s", qPrintable(parser.errorText()), helpText);
        return 2;
    }
    const QStringList positional = parser.positionalArguments();
    if (parser.isSet(helpOption) || positional.isEmpty()) {
        std::fputs(helpText, parser.isSet(helpOption) ? stdout : stderr);
        return parser.isSet(helpOption) ? 0 : 2;
    }

    const QString command = positional.first();
    const QStringList commands{"demo",   "watch",  "check",  "export", "status",
                               "repair", "sample", "import", "reload", "editor"};
    if (!commands.contains(command)) {
        std::fprintf(stderr, "pxhost: unknown command '%s'\n\n%s", qPrintable(command), helpText);
        return 2;
    }

    // From the very start of a watch, so that a stop during the module load
    // and the start-up ends it in order too.
    if (command == "watch")
        pxhostStopSignals::install();

    const QString pluginDir = parser.value(pluginOption);
    const QFileInfo pluginInfo(pluginDir);
    if (!pluginInfo.isDir()) {
        std::fprintf(stderr, "pxhost: the plug-in folder %s %s\n", qPrintable(pluginDir),
                     pluginInfo.exists() ? "is a file, not a folder" : "does not exist");
        return 1;
    }
    // A library that cannot be loaded is reported with its reason by the
    // kernel and skipped; the others still serve.
    if (!pxKernel::loadModules(pluginDir))
        std::fprintf(stderr,
                     "pxhost: some libraries in %s could not be loaded (see above); going on without them\n",
                     qPrintable(pluginDir));
    installProgressView();
    pxKernel::start();
    int result = 0;
    if (command == "demo")
        result = runDemoCommand();
    else if (command == "check")
        result = runCheckCommand(positional.mid(1));
    else if (command == "watch")
        result = runWatchCommand(positional.mid(1));
    else if (command == "export")
        result = runExportCommand(positional.mid(1));
    else if (command == "status")
        result = runStatusCommand(positional.mid(1));
    else if (command == "editor")
        result = runEditorCommand(positional.mid(1));
    else if (command == "repair")
        result = runRepairCommand(positional.mid(1));
    else if (command == "import")
        result = runImportCommand(positional.mid(1));
    else if (command == "reload")
        result = runReloadCommand(positional.mid(1));
    else
        result = runSampleCommand(positional.mid(1));
    pxKernel::shutdown();
    return result;
}
