// pxhost: a command-line host that loads the reference module and drives it
// the way the host's user interface and scripting would.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>

#include "Kernel/pxKernel.h"
#include "pxhostCheck.h"
#include "pxhostCommandLine.h"
#include "pxhostConsole.h"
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

// PX_DEFAULT_PLUGIN_DIR is joined to the neighbouring literals at compile time, so the build must
// define it as a quoted string. The exit codes are written out as numbers here and have to be kept
// in step with the pxhostConsole constants that main returns.
const char* const helpText = "Usage: pxhost [--plugin-dir DIR] [-v] [--no-color] COMMAND [ARGUMENTS]\n"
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
                             "            or the reason they are not valid\n"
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
                             "            the reference tree of a project with file states and paths\n"
                             "  repair [--search DIR]... [--dry-run] [--json] PROJECT.xpb\n"
                             "            finds every referenced file again and saves the project\n"
                             "  sample [--json] [--force] DIR\n"
                             "            writes a small sample project (a car) into DIR\n"
                             "  editor [--interval MS] [PROJECT.xpb | --sample DIR]\n"
                             "            the Reference Editor window (pxhost editor --help for more)\n"
                             "\n"
                             "Every command takes --help and refuses unknown options, extra arguments\n"
                             "and empty names.\n"
                             "\n"
                             "Exit codes, the same for every command (the highest that applies):\n"
                             "  0   done, and everything is up to date\n"
                             "  1   done, but something needs attention: a file is outdated, or a part\n"
                             "      of the work failed (a smart reference not written or a reference\n"
                             "      not reloaded although its file is there)\n"
                             "  2   a referenced file is missing or cannot be read\n"
                             "  3   the project or an input cannot be read (a file to import or check\n"
                             "      among them), or the project or the output cannot be written (also\n"
                             "      when another program saved the project meanwhile, and when the\n"
                             "      module cannot be loaded)\n"
                             "  64  wrong usage: unknown command or option, wrong or empty arguments;\n"
                             "      nothing was done\n"
                             "\n"
                             "Options:\n"
                             "  --plugin-dir DIR   where the module libraries are (default: the build's\n"
                             "                     plug-in folder, " PX_DEFAULT_PLUGIN_DIR ")\n"
                             "  -v, --verbose      also the module's information lines, and progress as\n"
                             "                     lines (by default the standard error stream carries\n"
                             "                     only warnings and errors, and a progress bar only on\n"
                             "                     a terminal)\n"
                             "  --no-color         no colours (also off with NO_COLOR set, TERM=dumb, or\n"
                             "                     when standard output is not a terminal)\n"
                             "  -h, --help         this text\n";

// Kept here because main itself parses the demo's arguments; runDemoCommand takes none.
const char* const demoUsage = "Usage: pxhost demo\n"
                              "\n"
                              "A scripted session on a temporary folder: smart references are created,\n"
                              "saved, edited, unloaded, loaded, shared and converted, with undo and\n"
                              "redo; then the sample project is opened, edited, moved and reloaded.\n"
                              "Every step prints the references and the reference service's signals.\n"
                              "\n"
                              "Exit codes: 0 done, 3 the module cannot be loaded, 64 wrong arguments.\n";

} // namespace

// Works in stages: log sink, application object, checks on the arguments, module loading, kernel
// start, one command, shutdown. Whatever can be refused without the kernel is refused before
// pxKernel::start(), so those early returns have nothing to shut down. From the start on there is
// a single way out, through shutdown() at the end.
int main(int argc, char** argv) {
    // pxhost's own sink from the very start: the kernel's start-up remarks are
    // information, shown only with --verbose.
    pxhostConsole::installLogSink();
    // The application keeps references to argc and argv, which live as long as main does. It may
    // also take Qt's own options, such as -platform, out of them, so the code below sees what is
    // left.
    const std::unique_ptr<QCoreApplication> app = createHostApplication(argc, argv);
    // Together with the organisation name set in runEditorCommand, this is what a default
    // QSettings uses to find its storage.
    QCoreApplication::setApplicationName("pxhost");

    QStringList arguments = QCoreApplication::arguments();
    // Looked up before any parsing, so that failures on the way there can already be reported in
    // the requested form. The flag stays in the list, because the commands parse it themselves.
    const bool json = arguments.contains("--json");
    // Names reach the module as UTF-8 text: bytes that are no UTF-8 would be
    // replaced on the way, and the file named would then look missing.
    for (int i = 1; i < argc; ++i) {
        // The raw argv is tested, not the QStringList: there the bytes have already been
        // converted, and a replaced byte could no longer be told from a real character.
        const QByteArray bytes(argv[i]);
        if (!pxhostConsole::isUtf8(bytes))
            return pxhostFail(json, pxhostConsole::Unreadable,
                              QString("argument %1 (%2) is not valid UTF-8: pxhost cannot keep such a "
                                      "name's bytes; rename the file or folder")
                                  .arg(i)
                                  .arg(pxhostConsole::escapedBytes(bytes)));
    }
    // --no-color and --verbose hold for every command, wherever they stand.
    if (arguments.removeAll("--no-color") > 0)
        setLabelColoursWanted(false);
    // The sum makes both removals run. With || a found --verbose would skip the second one, and in
    // "pxhost --verbose demo -v" the -v would be left over and reach the demo as an argument. Both
    // spellings must go, since the parser below does not know them.
    if (arguments.removeAll("--verbose") + arguments.removeAll("-v") > 0)
        pxhostConsole::setVerbose(true);

    QCommandLineParser parser;
    // Parsing of options stops at the command: "export p.xpb --force" yields three positional
    // arguments, and --force is left for the export command. For the same reason "export --help"
    // shows the help of export, and --plugin-dir has to stand before the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    QCommandLineOption helpOption({"h", "help"}, "Show help.");
    QCommandLineOption pluginOption("plugin-dir", "Plug-in folder.", "DIR", PX_DEFAULT_PLUGIN_DIR);
    parser.addOption(helpOption);
    parser.addOption(pluginOption);
    parser.addPositionalArgument("command", "The command to run.");
    // parse() reports an unknown option by returning false, where process() would end the program
    // with its own exit code.
    if (!parser.parse(arguments)) {
        const int code = pxhostFail(json, pxhostConsole::Usage, parser.errorText());
        // The help goes to the error stream here, so that a script reading standard output does
        // not receive it.
        std::fprintf(stderr, "\n%s", helpText);
        return code;
    }
    const QStringList positional = parser.positionalArguments();
    // Help that was asked for is a success on standard output; a call without a command prints the
    // same text as an error and returns the usage code.
    if (parser.isSet(helpOption) || positional.isEmpty()) {
        std::fputs(helpText, parser.isSet(helpOption) ? stdout : stderr);
        return parser.isSet(helpOption) ? pxhostConsole::Done : pxhostConsole::Usage;
    }

    // The list has an element here, as an empty one has returned above.
    const QString command = positional.first();
    // These names must match the chain of branches at the end of main. Its last else runs the
    // sample command, so a name added here without a branch of its own would write a sample
    // instead of being refused.
    const QStringList commands{"demo",   "watch",  "check",  "export", "status",
                               "repair", "sample", "import", "reload", "editor"};
    if (!commands.contains(command)) {
        const int code = pxhostFail(json, pxhostConsole::Usage, QString("unknown command '%1'").arg(command));
        std::fprintf(stderr, "pxhost --help lists the commands.\n");
        return code;
    }
    pxhostConsole::setCommand(command);
    if (command == "demo") {
        // The demo takes no arguments; --help explains it without running it.
        QCommandLineParser demoParser;
        // Receives the exit code when pxhostParseArguments returns false, be it for help or for a
        // wrong argument. Doing this before the modules load means "demo --help" works without a
        // plug-in folder.
        int parsed = 0;
        if (!pxhostParseArguments(demoParser, {"demo", demoUsage, 0, 0, "no arguments"}, positional.mid(1),
                                  parsed))
            return parsed;
    }

    // From the very start of a watch, so that a stop during the module load
    // and the start-up ends it in order too.
    if (command == "watch")
        pxhostStopSignals::install();

    const QString pluginDir = parser.value(pluginOption);
    // isDir() is false both for a missing path and for a file; exists() tells the two apart for
    // the message. Passing both texts to one arg() call replaces them in a single pass, so a
    // folder name that contains "%2" is printed as it is.
    const QFileInfo pluginInfo(pluginDir);
    if (!pluginInfo.isDir())
        return pxhostFail(
            json, pxhostConsole::Unreadable,
            QString("the plug-in folder %1 %2")
                .arg(pluginDir, pluginInfo.exists() ? "is a file, not a folder" : "does not exist"));
    // A library that cannot be loaded is reported with its reason by the
    // kernel and skipped; the others still serve.
    if (!pxKernel::loadModules(pluginDir))
        pxhostConsole::error(
            QString("some libraries in %1 could not be loaded (see above); going on without them")
                .arg(pluginDir));
    installProgressView();
    // Comes after loading, since the reference service that the commands ask for is provided by a
    // loaded module. If that module was skipped, the editor command for one finds no service and
    // returns 3.
    pxKernel::start();
    // Each command gets the positional list without its first element, the command name, and hands
    // back the exit code of the process. The name was checked against the list above, so the final
    // else can stand for "sample" alone.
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
    // Reached after success and failure alike, because a failing command returns its code to this
    // point. The application object is a local of main and is destroyed later, so Qt is still
    // available while the kernel shuts down.
    pxKernel::shutdown();
    return result;
}
