// Churn under the sanitizers: many cycles of reference, file and checker
// changes while the real checker thread runs. After every cycle the pool is
// held against the live cores and the checker threads; every few hundred
// cycles, with the checker stopped and a check forced, every file state, time
// and checksum in the scene is held against the disk.
//
// PX_STRESS_CYCLES and PX_STRESS_SEED choose the run ("./dev stress" sets
// them); a failure names its cycle and seed, so the same run can be repeated.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Scene/NodeUtils.h"
#include "pool/pxReferencePool.h"
#include "pxCheckerTestSupport.h"

#include "pxTestSupport.h"

namespace reftest {
namespace {

const testing::Environment* const kernel = testing::AddGlobalTestEnvironment(new KernelEnvironment);

// Replacing a watched file by a folder or a named pipe: the file-state rule
// must count such a path as missing without opening it (a pipe would block
// the checker, and so every stop, for ever).
constexpr bool withSpecialFiles = true;

// Aborts the program when the main thread makes no progress for a while, so
// that a hang is a failure that names the cycle and the step.
class Heartbeat {
public:
    explicit Heartbeat(int seconds) {
        thread = std::thread([this, seconds] {
            long last = -1;
            std::unique_lock<std::mutex> lock(mutex);
            while (!done) {
                if (cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; }))
                    break;
                const long now = beats.load();
                if (now == last) {
                    std::fprintf(stderr, "watchdog: cycle %ld hangs in '%s' (seed %d)\n", cycle.load(),
                                 step.load(), seed.load());
                    std::abort();
                }
                last = now;
            }
        });
    }
    ~Heartbeat() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        cv.notify_all();
        thread.join();
    }
    void beat(long atCycle, const char* inStep) {
        cycle.store(atCycle);
        step.store(inStep);
        beats.fetch_add(1);
    }

    std::atomic<int> seed{0};

private:
    std::atomic<long> beats{0};
    std::atomic<long> cycle{0};
    std::atomic<const char*> step{"start"};
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
};

class ChurnTest : public CheckerTest {
protected:
    void SetUp() override {
        CheckerTest::SetUp();
        for (int i = 0; i < 6; ++i) {
            smartPaths.push_back(files.path("part" + std::to_string(i) + ".xpb"));
            sourcePaths.push_back(files.path("part" + std::to_string(i) + ".obj"));
        }
        for (const auto* list : {&smartPaths, &sourcePaths})
            for (const std::string& p : *list)
                writeFile(p, contents[0]);
    }

    void TearDown() override {
        nodes.clear();
        CheckerTest::TearDown();
    }

    template <class T> const T& pick(const std::vector<T>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    }
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }

    // Every write and touch gives a time of its own: a file whose content
    // changed under an unchanged time is, by the rule, not looked at.
    osg::UInt64 nextTime() { return ++clock; }

    static bool isThere(const std::string& p) {
        struct stat info;
        return ::lstat(p.c_str(), &info) == 0;
    }
    // Whatever is at the path (a file, a pipe, a folder) goes.
    static void clearPath(const std::string& p) {
        if (::unlink(p.c_str()) != 0)
            ::rmdir(p.c_str());
    }
    void writeFile(const std::string& p, const std::string& content) {
        clearPath(p);
        QFile file(QString::fromStdString(p));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << p;
        file.write(content.data(), qint64(content.size()));
        file.close();
        TempFiles::setTime(p, nextTime());
    }

    std::string randomPath() { return chance(50) ? pick(smartPaths) : pick(sourcePaths); }

    FileReferencePtr stamped(const std::string& p) {
        FileReferencePtr file = makeFileReference(p);
        stamps[file->getId()] = file->getChecksum();
        return file;
    }

    void addRandomReference() {
        ExtReferencePtr core = osg::ExtReference::create();
        osg::beginEditCP(core);
        const int kind = std::uniform_int_distribution<int>(0, 2)(random);
        if (kind != 1)
            core->setSmartFile(stamped(pick(smartPaths)));
        if (kind != 0)
            core->setSourceFile(stamped(pick(sourcePaths)));
        core->setState(pxReferenceTypes::NotLoaded);
        osg::endEditCP(core);
        NodePtr parent = !nodes.empty() && chance(20) ? pick(nodes) : root;
        nodes.push_back(addNode(parent, core, "R" + std::to_string(++named)));
    }

    // Drops a node with its sub-tree; the cores that no node holds any more die.
    void dropRandomNode() {
        NodePtr victim = pick(nodes);
        pxScenegraph::deleteNode(victim, true);
        std::vector<NodePtr> kept;
        std::set<osg::UInt32> before = liveCores();
        // Its sub-tree, clones included, left the scene with it.
        for (const NodePtr& n : nodes)
            if (osg::NodeUtils::isScenegraphNode(n))
                kept.push_back(n);
        nodes.swap(kept);
        kept.clear();
        victim = osg::NullFC;
        const std::set<osg::UInt32> after = liveCores();
        for (osg::UInt32 id : before)
            if (!after.count(id))
                dropped.insert(id);
    }

    void replaceRandomFile() {
        ExtReferencePtr core = coreOf(pick(nodes));
        const bool smart = chance(50);
        osg::beginEditCP(core, smart ? osg::ExtReference::SmartFileFieldMask
                                     : osg::ExtReference::SourceFileFieldMask);
        if (smart)
            core->setSmartFile(stamped(pick(smartPaths)));
        else
            core->setSourceFile(stamped(pick(sourcePaths)));
        osg::endEditCP(core, smart ? osg::ExtReference::SmartFileFieldMask
                                   : osg::ExtReference::SourceFileFieldMask);
    }

    void editRandomPath() {
        ExtReferencePtr core = coreOf(pick(nodes));
        FileReferencePtr file = chance(50) ? core->getSmartFile() : core->getSourceFile();
        if (file == osg::NullFC)
            return;
        osg::beginEditCP(file, FileReference::PathFieldMask);
        file->setPath(randomPath());
        osg::endEditCP(file, FileReference::PathFieldMask);
    }

    void changeRandomFile() {
        const std::string p = randomPath();
        const int what = std::uniform_int_distribution<int>(0, withSpecialFiles ? 4 : 3)(random);
        if (what == 0 || !isThere(p)) {
            writeFile(p, pick(contents)); // rewrite, or re-create
        } else if (what == 1) {
            struct stat info;
            if (::stat(p.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                TempFiles::setTime(p, nextTime());
        } else if (what == 2 || what == 3) {
            clearPath(p);
        } else {
            clearPath(p);
            if (chance(50))
                ::mkdir(p.c_str(), 0755);
            else
                ::mkfifo(p.c_str(), 0644);
        }
    }

    void toggleMonitoring() {
        monitoring = !monitoring;
        service->setUpdateMonitoringEnabled(monitoring);
    }

    void pauseOrResume() {
        if (pauses > 0 && (pauses == 3 || chance(70))) {
            service->setUpdateCheckerPaused(false);
            --pauses;
        } else {
            service->setUpdateCheckerPaused(true);
            ++pauses;
        }
    }

    std::set<osg::UInt32> liveCores() const {
        std::set<osg::UInt32> ids;
        for (const NodePtr& n : nodes)
            ids.insert(coreOf(n)->getId());
        return ids;
    }

    // One record per live core, with that core's paths; none for a dropped
    // core, which is gone; at most one checker thread, none when it must stop.
    void checkPool(long cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ", seed " + std::to_string(seed));
        pxReferencePool& pool = pxReferencePool::instance();
        const std::set<osg::UInt32> live = liveCores();
        for (osg::UInt32 id : live) {
            pxFileReferenceStatus smart, source;
            ASSERT_TRUE(pool.getFileStatus(id, smart, source)) << "live core " << id << " has no record";
            ExtReferencePtr core =
                ExtReferencePtr::dcast(osg::FieldContainerFactory::the()->getContainer(id));
            ASSERT_NE(core, osg::NullFC);
            const FileReferencePtr files[2] = {core->getSmartFile(), core->getSourceFile()};
            const pxFileReferenceStatus* records[2] = {&smart, &source};
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(records[i]->path, files[i] == osg::NullFC ? std::string() : files[i]->getPath())
                    << "the record of core " << id << " follows its file reference";
        }
        std::set<osg::UInt32> listed;
        for (const ExtReferencePtr& core : pool.getExtReferences())
            EXPECT_TRUE(listed.insert(core->getId()).second) << "core " << core->getId() << " listed twice";
        EXPECT_EQ(listed, live);
        for (osg::UInt32 id : dropped) {
            pxFileReferenceStatus smart, source;
            EXPECT_EQ(osg::FieldContainerFactory::the()->getContainer(id), osg::NullFC) << "core " << id;
            EXPECT_FALSE(pool.getFileStatus(id, smart, source)) << "dropped core " << id << " has a record";
        }
        dropped.clear();

        const bool mustRun = monitoring && !live.empty();
        // A thread that was just started names itself first; one just joined is gone.
        const int expected = mustRun ? 1 : 0;
        int threads = checkerThreadCount();
        for (int i = 0; i < 200 && threads != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            threads = checkerThreadCount();
        }
        EXPECT_LE(threads, 1);
        EXPECT_EQ(threads, expected) << (mustRun ? "monitoring is on with references"
                                                 : "the checker must be stopped");
    }

    // With the checker stopped and one check forced: every file of the scene
    // as the rule says. Only a readable regular file is there; the state is up
    // to date exactly when the content has the recorded checksum; a recorded
    // checksum never changes unless there was none.
    void checkDisk(long cycle) {
        SCOPED_TRACE("disk check at cycle " + std::to_string(cycle) + ", seed " + std::to_string(seed));
        service->setUpdateMonitoringEnabled(false);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        pxReferencePool& pool = pxReferencePool::instance();
        pool.applyFileStates(pool.checkForChanges());
        for (const NodePtr& n : nodes) {
            ExtReferencePtr core = coreOf(n);
            for (const FileReferencePtr& file : {core->getSmartFile(), core->getSourceFile()}) {
                if (file == osg::NullFC || file->getPath().empty())
                    continue;
                const std::string& p = file->getPath();
                SCOPED_TRACE(p);
                struct stat info;
                if (::stat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                    ::access(p.c_str(), R_OK) != 0) {
                    ++statesSeen[2];
                    EXPECT_EQ(file->getState(), pxReferenceTypes::Missing) << "missing";
                    EXPECT_EQ(file->getLastModified(), 0u);
                } else {
                    EXPECT_EQ(file->getLastModified(), osg::UInt64(info.st_mtime));
                    const osg::UInt32 disk = pxFile::getChecksum(p, 0);
                    ++statesSeen[disk == file->getChecksum() ? 0 : 1];
                    EXPECT_EQ(file->getState(), disk == file->getChecksum() ? 0u : 1u)
                        << "recorded checksum " << file->getChecksum() << ", on disk " << disk;
                }
                const osg::UInt32 stamp = stamps[file->getId()];
                if (stamp != 0) {
                    EXPECT_EQ(file->getChecksum(), stamp) << "the recorded checksum changed";
                }
            }
        }
        service->setUpdateMonitoringEnabled(monitoring);
    }

    const std::vector<std::string> contents{"first content", "second content", "third"};
    std::vector<std::string> smartPaths, sourcePaths;
    std::vector<NodePtr> nodes;
    std::set<osg::UInt32> dropped;
    std::map<osg::UInt32, osg::UInt32> stamps; // file reference id: checksum at its stamp
    std::mt19937 random;
    int seed = 0;
    osg::UInt64 clock = 1600000000;
    int named = 0;
    int pauses = 0;
    bool monitoring = true;
    // What the run went through, printed at its end.
    long statesSeen[3] = {0, 0, 0};
    long announcements = 0;
};

TEST_F(ChurnTest, PoolAndSceneFollowTheChurn) {
    const long cycles = fromEnvironment("PX_STRESS_CYCLES", 1000);
    seed = fromEnvironment("PX_STRESS_SEED", 1);
    constexpr long diskCheckEvery = 250;
    random.seed(std::mt19937::result_type(seed));
    std::printf("churn: %ld cycles, seed %d\n", cycles, seed);
    std::fflush(stdout); // seen also when a sanitizer ends the program
    Heartbeat heartbeat(60);
    heartbeat.seed.store(seed);

    service->setUpdateMonitoringEnabled(true);
    for (long cycle = 1; cycle <= cycles && !HasFatalFailure(); ++cycle) {
        const int steps = std::uniform_int_distribution<int>(1, 3)(random);
        for (int s = 0; s < steps; ++s) {
            const int op = std::uniform_int_distribution<int>(0, 99)(random);
            if (nodes.empty() || (op < 20 && nodes.size() < 32)) {
                heartbeat.beat(cycle, "add a reference");
                addRandomReference();
            } else if (op < 28) {
                heartbeat.beat(cycle, "add a clone");
                nodes.push_back(
                    addClone(chance(80) ? root : pick(nodes), pick(nodes), "C" + std::to_string(++named)));
            } else if (op < 38) {
                heartbeat.beat(cycle, "drop a node");
                dropRandomNode();
            } else if (op < 46) {
                heartbeat.beat(cycle, "replace a file reference");
                replaceRandomFile();
            } else if (op < 54) {
                heartbeat.beat(cycle, "edit a path");
                editRandomPath();
            } else if (op < 80) {
                heartbeat.beat(cycle, "change a file");
                changeRandomFile();
            } else if (op < 84) {
                heartbeat.beat(cycle, "switch the interval");
                service->setUpdateInterval(chance(75) ? 0 : 1000);
            } else if (op < 89) {
                heartbeat.beat(cycle, "pause or resume");
                pauseOrResume();
            } else if (op < 99) {
                heartbeat.beat(cycle, "toggle monitoring");
                toggleMonitoring();
            } else {
                heartbeat.beat(cycle, "empty the pool");
                pxScenegraph::clear();
                std::set<osg::UInt32> before = liveCores();
                nodes.clear();
                dropped.insert(before.begin(), before.end());
            }
        }
        heartbeat.beat(cycle, "deliver the results");
        // Time for the checker to look at the files between two cycles; its
        // results are taken in as soon as they come, as a host's event loop would.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        do
            QCoreApplication::processEvents();
        while (std::chrono::steady_clock::now() < until);
        announcements += long(announced.size());
        announced.clear();
        shown.clear();
        removed.clear();
        // A result for every live core, as a late or repeated delivery would
        // bring: the write-back reads the records while the checker may write them.
        heartbeat.beat(cycle, "write back every state");
        const std::set<osg::UInt32> live = liveCores();
        pxReferencePool::instance().applyFileStates(QList<unsigned int>(live.begin(), live.end()));
        heartbeat.beat(cycle, "check the pool");
        checkPool(cycle);
        if (cycle % diskCheckEvery == 0 || cycle == cycles) {
            heartbeat.beat(cycle, "check the disk");
            checkDisk(cycle);
        }
    }
    while (pauses-- > 0)
        service->setUpdateCheckerPaused(false);
    heartbeat.beat(cycles, "stop");
    service->setUpdateMonitoringEnabled(false);
    std::printf("churn: %ld results announced; at the disk checks %ld files up to date, %ld outdated, %ld "
                "missing\n",
                announcements, statesSeen[0], statesSeen[1], statesSeen[2]);
}

} // namespace
} // namespace reftest
