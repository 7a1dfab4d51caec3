/*
 * Drives the kernel through its whole life: start creates the host services, runs the registrars
 * and emits init, and shutdown takes everything down so that start can work again. The helper
 * classes write what happens to them into a shared trace, and the tests compare that trace to
 * check order as well as occurrence. The kernel and its service registry are global to the
 * process, so the fixture shuts the kernel down around each test. Further tests cover message
 * masks, the signals of the file and tree services, and the loading of plug-in folders.
 */
#include "Kernel/pxKernel.h"
#include "Kernel/pxBaseService.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelRegister.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxMessage.h"
#include "Kernel/pxModuleBase.h"
#include "Kernel/pxTreeService.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoCommand.h"
#include "Undo/pxUndoStack.h"
#include "pxTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace kerneltest {

using Trace = std::vector<std::string>;

// Writes each message and its own end into the trace. Constructing one is enough for the kernel to
// know it: the tests create modules with a bare new, and shutdown deletes those still there.
class RecordingModule : public pxModuleBase {
public:
    RecordingModule(const QString& name, quint64 mask, Trace& trace)
        : pxModuleBase(name, "Test", mask), m_trace(trace) {}
    // Runs as late as the kernel's shutdown, so the trace it refers to must still exist then; the
    // fixture's member does.
    ~RecordingModule() override { m_trace.push_back(getName().toStdString() + ".gone"); }

    int receivedMessage(const pxMessage& message) override {
        m_trace.push_back(getName().toStdString() + ":" + std::to_string(message.id()));
        // Called after the entry is written, so whatever the callback causes appears behind the
        // message in the trace.
        if (onMessage)
            onMessage();
        return 0;
    }

    std::function<void()> onMessage;

private:
    // A reference, so modules and services add to one list and their relative order can be
    // compared.
    Trace& m_trace;
};

// Has no behaviour of its own; it makes the moment of a service's deletion visible in the trace.
class TracedService : public pxBaseService {
public:
    explicit TracedService(Trace& trace) : m_trace(trace) {}
    ~TracedService() override { m_trace.push_back("service.gone"); }

private:
    Trace& m_trace;
};

// A real slot, so that a connection can be made by signature text. Q_OBJECT in a source file is
// also why the .moc file is included at the very end.
class SelectionReceiver : public QObject {
    Q_OBJECT

public slots:
    void take(const QList<unsigned int>& ids) { received << ids; }

public:
    QList<QList<unsigned int>> received;
};

// Gives the undo stack something to count without touching any state.
class NoopCommand : public pxUndoCommand {
protected:
    void doRedo() override {}
    void doUndo() override {}
};

class KernelTest : public testing::Test {
protected:
    // The kernel may already be running when the test begins, and a registrar built by the test
    // would then miss the start it waits for.
    void SetUp() override {
        if (pxKernel::isStarted())
            pxKernel::shutdown();
    }
    // Runs before the fixture's members are destroyed, so modules and services that end here can
    // still write to trace. It also runs for tests that never started the kernel.
    void TearDown() override { pxKernel::shutdown(); }

    // Looks the service up by the hash of its type, the key under which services are registered.
    static pxBaseService* baseService() {
        return pxKernelServiceFactory::the().find(typeid(pxBaseService).hash_code());
    }

    Trace trace;
};

TEST_F(KernelTest, StartCreatesHostServicesRunsRegistrarsAndEmitsInitOnce) {
    int inits = 0;
    bool servicesThereForRegistrar = false;
    // Built before start(), which then runs it. The lambda refers to locals of this test, and the
    // registrar leaves together with them.
    pxKernelRegister registrar([&] {
        auto& registry = pxKernelServiceFactory::the();
        servicesThereForRegistrar = registry.get<pxFileIOService>() && registry.get<pxTreeService>();
        // Connecting here is early enough, because init is emitted after the registrars have run.
        // Counting in the handler shows that it comes exactly once.
        QObject::connect(registry.get<pxBaseService>(), &pxBaseService::init, [&inits] { ++inits; });
    });
    EXPECT_FALSE(pxKernel::isStarted());

    pxKernel::start();
    EXPECT_TRUE(pxKernel::isStarted());
    EXPECT_TRUE(registrar.hasRun());
    EXPECT_TRUE(servicesThereForRegistrar);
    EXPECT_EQ(inits, 1);
    ASSERT_NE(baseService(), nullptr);
    // The base service is a plain one; the others are their own types.
    EXPECT_EQ(typeid(*baseService()), typeid(pxBaseService));

    // Starting a running kernel does nothing: a second init would raise the count to 2.
    pxKernel::start();
    EXPECT_EQ(inits, 1);
}

TEST_F(KernelTest, ShutdownEndsHistoryModulesAndServicesAndStartWorksAgain) {
    int runs = 0;
    int inits = 0;
    // A QPointer turns null when its object is deleted, so the test can ask after shutdown whether
    // the module is gone without touching freed memory.
    QPointer<RecordingModule> module;
    pxKernelRegister registrar([&] {
        ++runs;
        auto* service = new TracedService(trace);
        pxKernelServiceFactory::the().set(typeid(TracedService).hash_code(), service);
        pxKernelServiceFactory::the().registerType(service);
        // The module is created on init and not in the registrar itself, so it comes into being
        // after the services and has to end before them.
        QObject::connect(baseService(), &pxBaseService::init, [&] {
            ++inits;
            module = new RecordingModule("module", 0x10, trace);
        });
    });

    pxKernel::start();
    ASSERT_FALSE(module.isNull());
    QPointer<pxBaseService> firstBase = baseService();
    QPointer<pxFileIOService> fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    // Leaves one entry in the history, so the count of 0 after shutdown means that the history was
    // cleared.
    pxUndoStack::get(0).addOrExecute(new NoopCommand);
    ASSERT_EQ(pxUndoStack::get(0).count(), 1);

    pxKernel::shutdown();
    EXPECT_FALSE(pxKernel::isStarted());
    EXPECT_EQ(pxUndoStack::get(0).count(), 0);
    // The module goes first, then the services, the newest registered first.
    EXPECT_EQ(trace, (Trace{"module.gone", "service.gone"}));
    EXPECT_TRUE(module.isNull());
    EXPECT_TRUE(firstBase.isNull());
    EXPECT_TRUE(fileIO.isNull());
    EXPECT_TRUE(pxKernel::modules().isEmpty());
    // The registry must forget the entries as well as delete the objects; a leftover entry would
    // hand out a dangling pointer after the next start.
    EXPECT_FALSE(pxKernelServiceFactory::the().contains(typeid(pxBaseService).hash_code()));
    EXPECT_FALSE(pxKernelServiceFactory::the().contains(typeid(TracedService).hash_code()));

    pxKernel::start();
    // The registrar object is still alive, so the second start runs it again, which creates a new
    // service and, through init, a new module.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(inits, 2);
    EXPECT_FALSE(module.isNull());
    EXPECT_NE(baseService(), nullptr);
    EXPECT_NE(pxKernelServiceFactory::the().find(typeid(TracedService).hash_code()), nullptr);
}

TEST_F(KernelTest, RegistrarsRunOnceInConstructionOrder) {
    // Lets the registrars that already exist run first, so the passes below run just those built
    // in this test.
    pxKernel::start();
    // Declared outside the callback that fills it, so the nested registrar still exists when the
    // pass reaches it.
    std::unique_ptr<pxKernelRegister> nested;
    pxKernelRegister first([&] { trace.push_back("first"); });
    pxKernelRegister second([&] {
        trace.push_back("second");
        // A registrar built while the registrars run is run in the same pass.
        nested = std::make_unique<pxKernelRegister>([&] { trace.push_back("nested"); });
    });
    auto dropped = std::make_unique<pxKernelRegister>([&] { trace.push_back("dropped"); });
    // A registrar destroyed before its turn takes itself off the list, so its callback must not
    // run.
    dropped.reset();

    pxKernelRegister::runAll();
    EXPECT_EQ(trace, (Trace{"first", "second", "nested"}));
    // A registrar that has run is passed over, so the trace keeps its three entries.
    pxKernelRegister::runAll();
    EXPECT_EQ(trace.size(), 3u);

    // Building one while the kernel is running does not run it; it waits for the next pass.
    pxKernelRegister late([&] { trace.push_back("late"); });
    EXPECT_FALSE(late.hasRun());
    pxKernelRegister::runAll();
    EXPECT_EQ(trace, (Trace{"first", "second", "nested", "late"}));
}

TEST_F(KernelTest, MessagesReachModulesWhoseMaskSharesABit) {
    struct Case {
        quint64 id;
        Trace receivers;
    };
    pxKernel::start();
    // The kernel deletes these modules at shutdown, so the test keeps no pointers.
    new RecordingModule("low", 0x10, trace);
    new RecordingModule("lowPair", 0x30, trace);
    new RecordingModule("high", 0x1000000000ULL, trace);
    // A module receives a message when id & mask is not 0. Id 0x20 meets 0x30 but not 0x10, and id
    // 0 meets nothing. Bit 36, in 0x1000000000 = 68719476736, would be lost if an id or a mask
    // passed through 32 bits.
    const Case cases[] = {
        {0x10, {"low:16", "lowPair:16"}},
        {0x20, {"lowPair:32"}},
        {0x1000000000ULL, {"high:68719476736"}},
        {0x1000000010ULL, {"low:68719476752", "lowPair:68719476752", "high:68719476752"}},
        {0x4000, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        // Each case is compared with the full trace, so entries of the case before have to go.
        trace.clear();
        pxKernel::sendMessage(pxMessage(c.id));
        EXPECT_EQ(trace, c.receivers) << "id " << c.id;
    }
    // Modules of loaded libraries may be there too; look at ours.
    QList<pxModuleBase*> ours;
    for (pxModuleBase* module : pxKernel::modules()) {
        if (module->getGroup() == "Test")
            ours << module;
    }
    ASSERT_EQ(ours.size(), 3);
    // Modules are listed in the order they were built, which is also the order of the receivers
    // above.
    EXPECT_EQ(ours.front()->getName(), "low");
    EXPECT_EQ(ours.front()->getMessageMask(), 0x10u);
    EXPECT_EQ(ours.back()->getMessageMask(), 0x1000000000ULL);
}

TEST_F(KernelTest, ModuleEndedBeforeOrDuringDeliveryGetsNoMessage) {
    pxKernel::start();
    auto* killer = new RecordingModule("killer", 0x1, trace);
    auto* victim = new RecordingModule("victim", 0x1, trace);
    auto* gone = new RecordingModule("gone", 0x1, trace);
    // Ended before anything is sent, so its destructor must also remove it from the kernel's list.
    delete gone;
    // The killer was built first and so gets the message first; it deletes the victim while the
    // delivery is under way. Walking a copy of the list without checking it again would reach a
    // deleted object.
    killer->onMessage = [&victim] {
        delete victim;
        victim = nullptr;
    };
    pxKernel::sendMessage(pxMessage(0x1));
    // There is no "victim:1" and no "gone:1": the two deletions show, but no delivery to either.
    EXPECT_EQ(trace, (Trace{"gone.gone", "killer:1", "victim.gone"}));
    EXPECT_TRUE(pxKernel::modules().contains(killer));
}

TEST_F(KernelTest, FileServiceActionsEmitTheirSignalsInHostOrder) {
    pxKernel::start();
    pxFileIOService* io = pxKernelServiceFactory::the().get<pxFileIOService>();
    ASSERT_NE(io, nullptr);
    Trace seen;
    auto record = [&seen](std::string text) { seen.push_back(std::move(text)); };
    QObject::connect(io, &pxFileIOService::newScene, [&] { record("newScene"); });
    QObject::connect(io, &pxFileIOService::projectLoad,
                     [&](const QString& f) { record("load " + f.toStdString()); });
    QObject::connect(io, &pxFileIOService::projectLoaded,
                     [&](const QString& f) { record("loaded " + f.toStdString()); });
    QObject::connect(io, &pxFileIOService::projectLoadFinished, [&](const QString& f, bool ok) {
        record("finished " + f.toStdString() + (ok ? " ok" : " failed"));
    });
    QObject::connect(io, &pxFileIOService::projectSave,
                     [&](const QString& f) { record("save " + f.toStdString()); });
    QObject::connect(io, &pxFileIOService::projectSaved,
                     [&](const QString& f) { record("saved " + f.toStdString()); });
    QObject::connect(io, &pxFileIOService::startingImport, [&](quint64 id, unsigned int files) {
        record("import " + std::to_string(id) + "/" + std::to_string(files));
    });
    QObject::connect(io, &pxFileIOService::importFinished, [&](quint64 id, double seconds) {
        // Cut to a whole number to give plain text: 3.0 becomes "3", where std::to_string of the
        // double would give "3.000000".
        record("imported " + std::to_string(id) + " in " + std::to_string(static_cast<int>(seconds)));
    });
    QObject::connect(io, &pxFileIOService::savedGeometry,
                     [&](const QString& f) { record("geometry " + f.toStdString()); });

    struct Case {
        std::function<void()> action;
        Trace expected;
    };
    // A failed load skips projectLoaded but still reports its end, so a listener that waits for
    // projectLoadFinished is released in both cases.
    const Case cases[] = {
        {[io] { io->announceNewScene(); }, {"newScene"}},
        {[io] { io->announceProjectLoad("a.xpb", true); },
         {"load a.xpb", "loaded a.xpb", "finished a.xpb ok"}},
        {[io] { io->announceProjectLoad("b.xpb", false); }, {"load b.xpb", "finished b.xpb failed"}},
        {[io] { io->announceProjectSave("c.xpb"); }, {"save c.xpb", "saved c.xpb"}},
        {[io] {
             io->beginImport(7, 2);
             io->endImport(7, 3.0);
         },
         {"import 7/2", "imported 7 in 3"}},
        {[io] { io->announceSavedGeometry("d.osb"); }, {"geometry d.osb"}},
    };
    for (const Case& c : cases) {
        // Each action is judged by its own signals alone, in the exact order they were emitted.
        seen.clear();
        c.action();
        EXPECT_EQ(seen, c.expected);
    }
}

TEST_F(KernelTest, TreeSelectionIsKeptAndDeliveredAlsoQueued) {
    pxKernel::start();
    pxTreeService* tree = pxKernelServiceFactory::the().get<pxTreeService>();
    ASSERT_NE(tree, nullptr);
    QList<QList<unsigned int>> direct;
    int changes = 0;
    SelectionReceiver receiver;
    // By signature, as a module's meta-object does: this needs the list type
    // registered by the kernel's start.
    ASSERT_TRUE(QObject::connect(tree, SIGNAL(selectionChanged(QList<unsigned int>)), &receiver,
                                 SLOT(take(QList<unsigned int>)), Qt::QueuedConnection));
    // A direct connection, so its list is filled before select() returns, while the queued
    // receiver above waits for the event loop.
    QObject::connect(tree, &pxTreeService::selectionChanged,
                     [&](const QList<unsigned int>& ids) { direct << ids; });
    QObject::connect(tree, &pxTreeService::scenegraphChanged, [&] { ++changes; });

    // Deliberately unsorted: the ids must arrive in the order they were given.
    tree->select({3, 1, 2});
    // Clearing the selection is a change like any other and emits the signal with an empty list.
    tree->select({});
    tree->announceScenegraphChanged();
    EXPECT_EQ(tree->getSelection(), QList<unsigned int>());
    EXPECT_EQ(direct, (QList<QList<unsigned int>>{{3, 1, 2}, {}}));
    // Nothing has arrived yet, which shows that the connection is really queued and not called at
    // once.
    EXPECT_TRUE(receiver.received.isEmpty());
    EXPECT_EQ(changes, 1);

    QCoreApplication::processEvents();
    // The queue carried its own copies: {3, 1, 2} arrives though the selection has been empty
    // since.
    EXPECT_EQ(receiver.received, (QList<QList<unsigned int>>{{3, 1, 2}, {}}));
}

TEST_F(KernelTest, LoadModulesReportsMissingFolderAndBrokenLibraries) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString broken = dir.filePath("libbroken.so");
    // Of the three names just libbroken.so ends in .so. The other two hold the same text and must
    // be passed over without a message, which the count of log lines below checks.
    for (const QString& name : {broken, dir.filePath("notes.txt"), dir.filePath("libskipped.so.txt")}) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a shared library\n");
    }
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());

    LogCapture capture;
    // A folder without libraries is a success and logs nothing; a folder that is missing is an
    // error.
    EXPECT_TRUE(pxKernel::loadModules(empty.path()));
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_FALSE(pxKernel::loadModules(dir.path() + "/missing"));
    EXPECT_FALSE(pxKernel::loadModules(dir.path()));
    const auto lines = capture.lines();
    // An ASSERT, because the lines below index both entries. One comes from the missing folder and
    // one from the broken library.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], LogCapture::Line(pxLog::Level::Error, "pxKernel: plug-in folder '" +
                                                                  (dir.path() + "/missing").toStdString() +
                                                                  "' does not exist"));
    EXPECT_EQ(lines[1].first, pxLog::Level::Error);
    // Just the fixed beginning is compared, as the text after it comes from the system's loader
    // and varies.
    const std::string prefix = "pxKernel: couldn't load module '" + broken.toStdString() + "': ";
    EXPECT_EQ(lines[1].second.substr(0, prefix.size()), prefix);
    // The loader's own reason follows.
    EXPECT_GT(lines[1].second.size(), prefix.size());
}

#ifdef PX_PLUGIN_DIR
TEST_F(KernelTest, LoadsThePluginFolder) {
    // This program does not link the module: only the plug-in folder can bring
    // its service and its kernel module.
    const std::size_t referenceService = typeid(pxReferenceService).hash_code();
    // Checked before loading, so that finding the service later can be credited to the plug-in
    // folder.
    EXPECT_FALSE(pxKernelServiceFactory::the().contains(referenceService));
    LogCapture capture;
    // Loaded before start(), so the start that follows also runs the registrars the libraries
    // bring along.
    EXPECT_TRUE(pxKernel::loadModules(PX_PLUGIN_DIR));
    EXPECT_EQ(capture.texts(), std::vector<std::string>());
    pxKernel::start();
    // The cast gives null both for a service that is missing and for one of another type, so one
    // check covers the two.
    EXPECT_NE(dynamic_cast<pxReferenceService*>(pxKernelServiceFactory::the().find(referenceService)),
              nullptr);
    QStringList names;
    for (pxModuleBase* module : pxKernel::modules())
        names << module->getName();
    // On failure the message lists the modules that were found.
    EXPECT_TRUE(names.contains("pxReferenceServiceMB")) << names.join(", ").toStdString();
}
#endif

} // namespace kerneltest

#include "pxKernelTest.moc"
