/*
 * Decides which kind of Qt application the process gets and runs the editor command from its
 * arguments to the closing of its window. createHostApplication has to run first, since it looks
 * at the raw arguments before any Qt parser exists; runEditorCommand later checks which kind was
 * made. The command validates its arguments, then needs a display, then the reference service, and
 * returns an exit code at the first of these that fails. After that it configures the service,
 * opens the project and enters the event loop.
 */
#include "pxhostEditor.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "Kernel/pxController.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "Services/pxReferenceService.h"
#include "pxEditorMainWindow.h"
#include "pxhostSample.h"

namespace {

const char* const editorHelp = "Usage: pxhost editor [--interval MS] [PROJECT.xpb | --sample DIR]\n"
                               "\n"
                               "Opens the Reference Editor: the scene's references as a tree with their\n"
                               "file states, the actions on them, the undo history and the module's\n"
                               "notifications. With PROJECT.xpb the project is opened first; with\n"
                               "--sample DIR a small sample project (a car) is written to DIR/car.xpb\n"
                               "and opened.\n"
                               "Watching the referenced files and notifications are switched on; the\n"
                               "files are checked at most every MS milliseconds (5000 by default).\n"
                               "\n"
                               "Exit codes: 0 when the window was closed, 3 when the project cannot\n"
                               "be read, the module is not loaded or there is no display, 64 for\n"
                               "wrong arguments (pxhost --help: the codes of every command).\n";

// The command is the first argument that is not an option (or the value of
// --plugin-dir). Its help text needs no window system.
bool opensWindows(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return false;
    // Finds the command by position: in "--plugin-dir /x editor" the value /x is skipped with its
    // option, and editor is compared. The form "--plugin-dir=/x" begins with a dash and is passed
    // over as one argument.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plugin-dir") == 0) {
            ++i;
            continue;
        }
        if (argv[i][0] == '-')
            continue;
        return std::strcmp(argv[i], "editor") == 0;
    }
    return false;
}

} // namespace

std::unique_ptr<QCoreApplication> createHostApplication(int& argc, char** argv) {
    // Without a window system Qt would abort; the editor then says so itself.
    const bool display = qEnvironmentVariableIsSet("DISPLAY") ||
                         qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
                         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    // Both conditions are needed: the other commands stay headless even on a desktop, and an
    // editor without a display gets a core application, which runEditorCommand recognises.
    if (display && opensWindows(argc, argv))
        return std::make_unique<QApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

int runEditorCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    QCommandLineOption help({"h", "help"}, "Show help.");
    QCommandLineOption sample("sample", "Write the sample project to DIR and open it.", "DIR");
    QCommandLineOption interval("interval", "Check the files at most every MS milliseconds.", "MS");
    parser.addOptions({help, sample, interval});
    // parse() drops the first list element as the program name, so one is put in front. Unlike
    // process(), it returns on an error instead of ending the program, which leaves the exit code
    // to this function.
    if (!parser.parse(QStringList("pxhost editor") + arguments)) {
        std::fprintf(stderr, "pxhost editor: %s\n\n%s", qPrintable(parser.errorText()), editorHelp);
        return 64;
    }
    if (parser.isSet(help)) {
        std::fputs(editorHelp, stdout);
        return 0;
    }
    const QStringList rest = parser.positionalArguments();
    bool intervalOk = true;
    // -1 stands for an interval that was not given and keeps the service's own setting. An
    // explicit 0 is accepted, -5 is refused, and text such as "abc" clears intervalOk.
    const int intervalMs = parser.isSet(interval) ? parser.value(interval).toInt(&intervalOk) : -1;
    if (rest.size() > 1 || (rest.size() == 1 && parser.isSet(sample)) || !intervalOk ||
        (parser.isSet(interval) && intervalMs < 0)) {
        std::fprintf(stderr,
                     "pxhost editor: expected one project file or --sample DIR, and a number of"
                     " milliseconds for --interval\n\n%s",
                     editorHelp);
        return 64;
    }
    const QString sampleFolder = parser.value(sample);
    // Checked after the arguments, so that help and usage errors work without a display too. The
    // cast fails when createHostApplication made a plain QCoreApplication.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::fprintf(stderr, "pxhost editor: no display to open the window on (set DISPLAY, or"
                             " QT_QPA_PLATFORM=offscreen)\n");
        return 3;
    }
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    if (!service) {
        std::fprintf(stderr, "pxhost: the reference module is not loaded (see --plugin-dir)\n");
        return 3;
    }
    // The editor is where the module's notifications point; it shows them and
    // keeps the states of the files current.
    service->setNotificationMode(pxReferenceTypes::ShowNotifications);
    if (intervalMs >= 0)
        service->setUpdateInterval(intervalMs);
    // A person looking at the tree expects a change on disk to show at once,
    // not after the next check; the interval check stays for what file events
    // cannot see.
    pxMessage live;
    // The value has to be wrapped as a bool in boost::any; whoever reads it must cast to that same
    // type.
    live.set("fileEvents", boost::any(true));
    pxController::call("referenceLiveSettings", live, 0);
    service->setUpdateMonitoringEnabled(true);

    QString project = rest.isEmpty() ? QString() : rest.first();
    // The sample's path takes the place of the project argument; both cannot be given, as the
    // check above refuses that. An empty path returned by the writer means failure, with the
    // reason in error.
    if (!sampleFolder.isEmpty()) {
        QString error;
        project = pxhostWriteSample(sampleFolder, error);
        if (project.isEmpty()) {
            std::fprintf(stderr, "pxhost editor: the sample could not be written: %s\n", qPrintable(error));
            return 3;
        }
    }

    // The window's size and column widths are kept in the user's settings of pxhost.
    if (QCoreApplication::organizationName().isEmpty())
        QCoreApplication::setOrganizationName(QStringLiteral("pxhost"));
    pxEditorMainWindow window(service);
    // Opened before show(), so a project that cannot be read ends the command without a window
    // appearing. Without a project the window simply starts empty-handed.
    if (!project.isEmpty() && !window.openProject(project)) {
        std::fprintf(stderr, "pxhost editor: %s\n", qPrintable(window.lastError()));
        return 3;
    }
    window.show();
    const int result = QApplication::exec();
    // The event loop has ended but the window still exists until the function returns, so
    // monitoring stops while its receiver is alive.
    service->setUpdateMonitoringEnabled(false);
    return result;
}
