#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Ext/FileReference.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernel.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Scene/pxSceneDataManager.h"
#include "model/pxReferenceLog.h"
#include "model/pxReferencePath.h"
#include "model/pxReferenceSettings.h"
#include "pxTestSupport.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

void setProjectFile(const QString& file) {
    pxSceneDataManager::getSceneData(0)->setCurrentFile(file.toUtf8().toStdString());
}

FileReferencePtr makeFileReference(const std::string& path, const std::string& relativePath) {
    FileReferencePtr fr = FileReference::create();
    fr->setPath(path);
    fr->setRelativePath(relativePath);
    return fr;
}

// Every test starts with no project file and the full log level.
class Paths : public ::testing::Test {
protected:
    void SetUp() override {
        setProjectFile(QString());
        pxReferenceSettings::instance().setLogLevel(pxReferenceSettings::VerboseLog);
    }
    void TearDown() override {
        setProjectFile(QString());
        pxReferenceSettings::instance().setLogLevel(pxReferenceSettings::VerboseLog);
    }
    LogCapture log;
};

const std::string noMasterWarning = "[REFERENCE] Can't construct absolute path. No master file found.";
const std::string unresolvedWarning = "[REFERENCE] Couldn't resolve relative path!";

} // namespace

TEST_F(Paths, DirectoryTextsGetForwardSlashesAndOneTrailingSlash) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"data\\refs", "data/refs/"},
        {"data/refs/", "data/refs/"},
        {"", "/"},
        {"C:\\proj\\", "C:/proj/"},
        {"/a/b", "/a/b/"},
        {"a\\b/c", "a/b/c/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toDirectoryPath(c.in), QString(c.out)) << c.in;
}

TEST_F(Paths, MakeAbsoluteAnchorsRelativePathsAtTheMasterFolder) {
    struct Case {
        const char* path;
        const char* master;
        const char* project; // current project file
        const char* expected;
        bool warns;
    } cases[] = {
        {"parts/wheel.xpb", "/proj/car.xpb", "", "/proj/parts/wheel.xpb", false},
        // A master folder with backslashes comes out with forward slashes.
        {"parts/wheel.xpb", "/pro\\j/car.xpb", "", "/pro/j/parts/wheel.xpb", false},
        // The stored text is appended as it is: no cleaning, no existence test.
        {"../x/./y.xpb", "/proj/car.xpb", "", "/proj/../x/./y.xpb", false},
        {"sub\\w.xpb", "/proj/car.xpb", "", "/proj/sub\\w.xpb", false},
        // Without a master the current project file anchors the path.
        {"parts/wheel.xpb", "", "/cur/p.xpb", "/cur/parts/wheel.xpb", false},
        // The given master wins over the project file.
        {"parts/wheel.xpb", "/given/m.xpb", "/cur/p.xpb", "/given/parts/wheel.xpb", false},
        // Absolute and empty paths need no master.
        {"/abs/wheel.xpb", "", "", "/abs/wheel.xpb", false},
        {"", "", "", "", false},
        {"parts/wheel.xpb", "", "", "", true},
    };
    for (const Case& c : cases) {
        log.clear();
        setProjectFile(c.project);
        EXPECT_EQ(pxReferencePath(c.path, c.master).makeAbsolute(), QString(c.expected)) << c.path;
        std::vector<std::string> expectedLog;
        if (c.warns)
            expectedLog.push_back(noMasterWarning);
        EXPECT_EQ(log.texts(pxLog::Level::Warning), expectedLog) << c.path;
        EXPECT_EQ(log.texts().size(), expectedLog.size()) << c.path;
    }
}

TEST_F(Paths, MakeRelativeFollowsQtsRelativeFilePath) {
    struct Case {
        const char* path;
        const char* master;
        const char* project;
        const char* expected;
    } cases[] = {
        {"/proj/parts/wheel.xpb", "/proj/car.xpb", "", "parts/wheel.xpb"},
        {"/proj/parts/wheel.xpb", "/other/x.xpb", "", "../proj/parts/wheel.xpb"},
        {"/proj/car2.xpb", "/proj/car.xpb", "", "car2.xpb"},
        {"/proj/parts/wheel.xpb", "", "/proj/parts/deep/p.xpb", "../wheel.xpb"},
        {"parts/wheel.xpb", "/proj/car.xpb", "", "parts/wheel.xpb"},
        {"", "/proj/car.xpb", "", ""},
        // No master at all: empty, and nothing is said.
        {"/proj/parts/wheel.xpb", "", "", ""},
    };
    for (const Case& c : cases) {
        setProjectFile(c.project);
        EXPECT_EQ(pxReferencePath(c.path, c.master).makeRelative(), QString(c.expected)) << c.path;
    }
    EXPECT_TRUE(log.texts().empty());
}

// Real folders: the moved project, the old place, two search folders.
class Resolve : public Paths {
protected:
    void SetUp() override {
        Paths::SetUp();
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        master = root + "/moved/car.xpb";
    }
    QString at(const QString& relative) const { return root + "/" + relative; }

    QTemporaryDir tmp;
    QString root;
    QString master;
};

TEST_F(Resolve, TheSearchStopsAtTheFirstExistingCandidate) {
    // In search order: below the master, next to the master, then each search folder.
    const QStringList candidates = {"moved/parts/wheel.xpb", "moved/wheel.xpb", "search1/wheel.xpb",
                                    "search2/wheel.xpb"};
    // The second search folder is given with backslashes and a trailing slash.
    const QStringList searchPaths = {at("search1"), QString(at("search2") + "/").replace('/', '\\')};

    for (int first = 0; first < candidates.size(); ++first) {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        for (int i = first; i < candidates.size(); ++i)
            ASSERT_TRUE(writeFile(at(candidates[i])));
        QString resolved;
        EXPECT_TRUE(pxReferencePath("parts/wheel.xpb", master).resolve(resolved, searchPaths)) << first;
        EXPECT_EQ(resolved, at(candidates[first])) << first;
    }
    EXPECT_TRUE(log.texts().empty());

    QDir(root).removeRecursively();
    QString resolved = "stale";
    EXPECT_FALSE(pxReferencePath("parts/wheel.xpb", master).resolve(resolved, searchPaths));
    EXPECT_TRUE(resolved.isNull());
    EXPECT_EQ(log.texts(pxLog::Level::Warning), std::vector<std::string>{unresolvedWarning});
}

TEST_F(Resolve, WithoutMasterOnlyTheSearchFoldersAreTried) {
    ASSERT_TRUE(writeFile(at("search1/wheel.xpb")));
    QString resolved;
    EXPECT_TRUE(pxReferencePath("parts/wheel.xpb", QString()).resolve(resolved, {at("search1")}));
    EXPECT_EQ(resolved, at("search1/wheel.xpb"));

    // The settings hold no search folder: a relative path fails at once.
    log.clear();
    EXPECT_FALSE(pxReferencePath("parts/wheel.xpb", QString()).resolve(resolved));
    EXPECT_TRUE(resolved.isNull());
    EXPECT_EQ(log.texts(), std::vector<std::string>{unresolvedWarning});
}

TEST_F(Resolve, AbsoluteAndEmptyPathsAreNotSearched) {
    ASSERT_TRUE(writeFile(at("moved/wheel.xpb")));
    struct Case {
        QString path;
        bool found;
    } cases[] = {
        {at("gone/wheel.xpb"), false}, // would be found next to the master if it were searched
        {at("moved/wheel.xpb"), true},
        {QString(), false},
    };
    for (const Case& c : cases) {
        QString resolved = "stale";
        EXPECT_EQ(pxReferencePath(c.path, master).resolve(resolved, {at("moved")}), c.found)
            << c.path.toStdString();
        EXPECT_EQ(resolved, c.path);
    }
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(Resolve, RelativeCandidatesAreNeverAccepted) {
    // A search folder given relative to the working directory would make the
    // answer depend on where the host happens to run.
    ASSERT_TRUE(writeFile(at("rel/wheel.xpb")));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    QString resolved;
    const bool found = pxReferencePath("parts/wheel.xpb", QString()).resolve(resolved, {"rel"});
    QDir::setCurrent(previous);
    EXPECT_FALSE(found);
    EXPECT_EQ(log.texts(), std::vector<std::string>{unresolvedWarning});
}

TEST_F(Resolve, AnExistingPathIsKeptEvenWithAStaleRelativePath) {
    ASSERT_TRUE(writeFile(at("here/wheel.xpb")));
    ASSERT_TRUE(writeFile(at("moved/other.xpb")));
    FileReferencePtr fr = makeFileReference(at("here/wheel.xpb").toStdString(), "other.xpb");
    EditRecorder edits(fr);
    EXPECT_TRUE(resolveFileReference(fr, master));
    EXPECT_EQ(fr->getPath(), at("here/wheel.xpb").toStdString());
    EXPECT_EQ(fr->getRelativePath(), "other.xpb");
    EXPECT_TRUE(edits.masks.empty());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(Resolve, AMovedProjectFolderIsFoundAgainFromTheRelativePaths) {
    // A project with its references, some with a percent sign in the name.
    const QStringList relatives = {"parts/wheel.xpb", "parts/100%s.xpb", "engine.osb", "sub/deep/%d.step"};
    for (const QString& r : relatives)
        ASSERT_TRUE(writeFile(at("old/" + r)));
    ASSERT_TRUE(writeFile(at("elsewhere/kept.xpb")));
    std::vector<FileReferencePtr> references;
    for (const QString& r : relatives)
        references.push_back(makeFileReference(at("old/" + r).toStdString(), r.toStdString()));
    references.push_back(makeFileReference(at("elsewhere/kept.xpb").toStdString(), "kept.xpb"));

    ASSERT_TRUE(QDir(root).rename("old", "new"));
    // The host opens the project at its new place.
    pxFileIOService* fileIO = pxKernelServiceFactory::the().get<pxFileIOService>();
    ASSERT_NE(fileIO, nullptr);
    fileIO->announceProjectLoad(at("new/car.xpb"), true);
    ASSERT_EQ(pxSceneDataManager::getSceneData(0)->getCurrentFile(), at("new/car.xpb").toStdString());
    // The repair is announced whatever the module's log level says.
    pxReferenceSettings::instance().setLogLevel(pxReferenceSettings::NoLog);

    std::vector<std::string> expectedLog;
    for (const FileReferencePtr& fr : references) {
        const std::string before = fr->getPath();
        if (QFileInfo::exists(QString::fromStdString(before))) {
            EXPECT_TRUE(resolveFileReference(fr, QString()));
            EXPECT_EQ(fr->getPath(), before);
            continue;
        }
        EditRecorder edits(fr);
        EXPECT_TRUE(resolveFileReference(fr, QString())) << before;
        const std::string after = at("new/").toStdString() + fr->getRelativePath();
        EXPECT_EQ(fr->getPath(), after);
        EXPECT_EQ(edits.masks, std::vector<osg::BitVector>{FileReference::PathFieldMask});
        expectedLog.push_back("Resolved new reference path: " + after + " (previously " + before + ")");
    }
    EXPECT_EQ(log.texts(pxLog::Level::Warning), expectedLog);
    EXPECT_EQ(log.texts().size(), expectedLog.size());

    fileIO->announceNewScene();
    EXPECT_EQ(pxSceneDataManager::getSceneData(0)->getCurrentFile(), "");
}

// A name that is no UTF-8 is looked at and looked for by its bytes: the
// file is there, or found again from the relative path as stored.
TEST_F(Resolve, NamesThatAreNoUtf8AreFoundByTheirBytes) {
    const std::string folder = QFile::encodeName(root).toStdString();
    const std::string here = folder + "/here/caf\xe9.xpb", moved = folder + "/moved/parts/caf\xe9.xpb";
    ASSERT_TRUE(QDir().mkpath(root + "/here") && QDir().mkpath(root + "/moved/parts"));
    for (const std::string& file : {here, moved}) {
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    FileReferencePtr there = makeFileReference(here, "elsewhere/caf\xe9.xpb");
    EditRecorder unchanged(there);
    EXPECT_TRUE(resolveFileReference(there, master));
    EXPECT_EQ(there->getPath(), here);
    EXPECT_TRUE(unchanged.masks.empty());

    FileReferencePtr gone = makeFileReference(folder + "/old/parts/caf\xe9.xpb", "parts/caf\xe9.xpb");
    EditRecorder edits(gone);
    EXPECT_TRUE(resolveFileReference(gone, master));
    EXPECT_EQ(gone->getPath(), moved);
    EXPECT_EQ(gone->getRelativePath(), "parts/caf\xe9.xpb");
    EXPECT_EQ(edits.masks, std::vector<osg::BitVector>{FileReference::PathFieldMask});
    std::string previous, foundBy;
    EXPECT_TRUE(foundAgain(gone, previous, foundBy));
    EXPECT_EQ(previous, folder + "/old/parts/caf\xe9.xpb");
    EXPECT_EQ(foundBy, "relative path");

    FileReferencePtr nowhere = makeFileReference(folder + "/old/t\xfc.xpb", "t\xfc.xpb");
    // Found in a search folder, it gets its relative path from there.
    const std::string searched = folder + "/search1/t\xfc.xpb";
    ASSERT_TRUE(QDir().mkpath(root + "/search1"));
    std::fclose(std::fopen(searched.c_str(), "wb"));
    pxReferenceSettings::instance().setSearchPaths({root + "/search1"});
    FileReferencePtr elsewhere = makeFileReference(folder + "/old/t\xfc.xpb", "old/t\xfc.xpb");
    EXPECT_TRUE(resolveFileReference(elsewhere, master));
    pxReferenceSettings::instance().setSearchPaths({});
    EXPECT_EQ(elsewhere->getPath(), searched);
    EXPECT_EQ(elsewhere->getRelativePath(), "../search1/t\xfc.xpb");
    EXPECT_TRUE(foundAgain(elsewhere, previous, foundBy));
    EXPECT_EQ(foundBy, "search folder 1");
    ::unlink(searched.c_str());

    log.clear();
    EXPECT_FALSE(resolveFileReference(nowhere, master));
    EXPECT_EQ(log.texts(), std::vector<std::string>{unresolvedWarning});
    EXPECT_EQ(nowhere->getPath(), folder + "/old/t\xfc.xpb");
    for (const std::string& file : {here, moved})
        ::unlink(file.c_str());
}

// A reference stored without a relative path (never exported, or saved
// before it got one) is still found by its name next to the master file or
// in a search folder, and gets its relative path from where it was found.
TEST_F(Resolve, AReferenceWithoutRelativePathIsFoundByItsName) {
    struct Case {
        const char* lies;
        const char* relative;
    } cases[] = {{"moved/wheel.xpb", "wheel.xpb"}, {"search1/wheel.xpb", "../search1/wheel.xpb"}};
    pxReferenceSettings::instance().setSearchPaths({at("search1")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lies);
        QDir(root).removeRecursively();
        ASSERT_TRUE(writeFile(at(c.lies)));
        FileReferencePtr fr = makeFileReference(at("old/wheel.xpb").toStdString(), "");
        EXPECT_TRUE(resolveFileReference(fr, master));
        EXPECT_EQ(fr->getPath(), at(c.lies).toStdString());
        EXPECT_EQ(fr->getRelativePath(), c.relative);
    }
    pxReferenceSettings::instance().setSearchPaths({});
}

// A relative path through a folder above is found again as a clean path:
// the folder it passed through may go.
TEST_F(Resolve, AFileFoundAgainGetsACleanPath) {
    ASSERT_TRUE(writeFile(at("moved/wheel.xpb")));
    ASSERT_TRUE(QDir().mkpath(at("moved/exported")));
    FileReferencePtr fr = makeFileReference(at("old/wheel.xpb").toStdString(), "../wheel.xpb");
    EXPECT_TRUE(resolveFileReference(fr, at("moved/exported/body.xpb")));
    EXPECT_EQ(fr->getPath(), at("moved/wheel.xpb").toStdString());
    EXPECT_EQ(fr->getRelativePath(), "../wheel.xpb");
}

TEST_F(Resolve, AnUnresolvableReferenceIsLeftAsItWas) {
    struct Case {
        const char* relative;
        std::vector<std::string> log;
    } cases[] = {
        {"parts/nowhere.xpb", {unresolvedWarning}}, {"", {}}, // nothing to resolve, nothing to say
    };
    for (const Case& c : cases) {
        log.clear();
        FileReferencePtr fr = makeFileReference(at("gone/x.xpb").toStdString(), c.relative);
        EditRecorder edits(fr);
        EXPECT_FALSE(resolveFileReference(fr, master));
        EXPECT_EQ(fr->getPath(), at("gone/x.xpb").toStdString());
        EXPECT_TRUE(edits.masks.empty());
        EXPECT_EQ(log.texts(), c.log);
    }
    EXPECT_FALSE(resolveFileReference(FileReferencePtr(), master));
}

TEST_F(Paths, TheRelativePathFollowsThePathAgainstTheProjectFile) {
    struct Case {
        const char* project;
        const char* path;
        const char* storedRelative;
        const char* expectedRelative;
        bool edited;
    } cases[] = {
        {"/proj/car.xpb", "/proj/parts/wheel.xpb", "", "parts/wheel.xpb", true},
        {"/proj/car.xpb", "/other/wheel.xpb", "wheel.xpb", "../other/wheel.xpb", true},
        // Unchanged text: the container is not touched at all.
        {"/proj/car.xpb", "/proj/parts/wheel.xpb", "parts/wheel.xpb", "parts/wheel.xpb", false},
        // A relative Path is its own relative path.
        {"/proj/car.xpb", "parts/wheel.xpb", "x.xpb", "parts/wheel.xpb", true},
        // No project file: nothing to be relative to.
        {"", "/proj/parts/wheel.xpb", "parts/wheel.xpb", "", true},
        // No Path: nothing to follow.
        {"/proj/car.xpb", "", "kept.xpb", "kept.xpb", false},
        // Bytes that are no UTF-8 would come back from a text with U+FFFD in
        // their place: the stored relative path stays as it is.
        {"/proj/car.xpb", "/proj/parts/caf\xe9.xpb", "parts/caf\xe9.xpb", "parts/caf\xe9.xpb", false},
        {"/proj/car.xpb", "/other/caf\xe9.xpb", "old/caf\xe9.xpb", "old/caf\xe9.xpb", false},
    };
    for (const Case& c : cases) {
        setProjectFile(c.project);
        FileReferencePtr fr = makeFileReference(c.path, c.storedRelative);
        EditRecorder edits(fr);
        updateRelativePath(fr);
        EXPECT_EQ(fr->getRelativePath(), c.expectedRelative) << c.path;
        EXPECT_EQ(fr->getPath(), c.path);
        // Announced as a relative-path edit, which change tracking ignores.
        std::vector<osg::BitVector> expectedMasks;
        if (c.edited)
            expectedMasks.push_back(FileReference::RelativePathFieldMask);
        EXPECT_EQ(edits.masks, expectedMasks) << c.path;
    }
    updateRelativePath(FileReferencePtr());
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(Paths, TheLogLevelDecidesWhichKindsAreWrittenAndWhere) {
    using Level = pxLog::Level;
    struct Expected {
        bool written;
        Level level;
    };
    struct Case {
        pxReferenceSettings::LogLevel logLevel;
        Expected info, warning, error, verbose;
    } cases[] = {
        {pxReferenceSettings::VerboseLog,
         {true, Level::Info},
         {true, Level::Warning},
         {true, Level::Error},
         {true, Level::Info}},
        {pxReferenceSettings::InfoLog,
         {true, Level::Info},
         {true, Level::Warning},
         {true, Level::Error},
         {false, Level::Info}},
        {pxReferenceSettings::WarningLog,
         {false, Level::Info},
         {true, Level::Warning},
         {true, Level::Error},
         {false, Level::Info}},
        {pxReferenceSettings::ErrorLog,
         {false, Level::Info},
         {false, Level::Warning},
         {true, Level::Error},
         {false, Level::Info}},
        {pxReferenceSettings::NoLog,
         {false, Level::Info},
         {false, Level::Warning},
         {false, Level::Error},
         {false, Level::Info}},
    };
    for (const Case& c : cases) {
        pxReferenceSettings::instance().setLogLevel(c.logLevel);
        const std::pair<LogKind, Expected> kinds[] = {
            {Info, c.info}, {Warning, c.warning}, {Error, c.error}, {Verbose, c.verbose}};
        for (const auto& kind : kinds) {
            log.clear();
            referenceLog("message", kind.first);
            std::vector<LogCapture::Line> expected;
            if (kind.second.written)
                expected.emplace_back(kind.second.level, "[REFERENCE] message");
            EXPECT_EQ(log.lines(), expected) << "level " << c.logLevel << " kind " << kind.first;
        }
    }
}

TEST_F(Paths, PercentSignsInAMessageArePrintedAsTheyAre) {
    referenceLog("Can't read /data/100%s %d %n %%/w\xc3\xa4hl.xpb", Error);
    EXPECT_EQ(log.texts(pxLog::Level::Error),
              std::vector<std::string>{"[REFERENCE] Can't read /data/100%s %d %n %%/w\xc3\xa4hl.xpb"});
}
