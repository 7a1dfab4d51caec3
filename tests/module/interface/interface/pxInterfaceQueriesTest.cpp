/*
 * Checks the querying side of the reference interface on small scenes built in memory: searches
 * down and up the node tree, counts of missing smart files, path comparison and label texts. Most
 * tests build nodes with addStatedReference and compare the result with an expected list or
 * string, so order and repeated entries matter. The fixture clears the global scene around each
 * test, but the monitoring switch of the shared reference service outlives a test and has to be
 * put back by hand. The last test replaces two virtual methods to see that the other queries go
 * through them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <set>
#include <string>
#include <vector>

#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGroup.h"
#include "Services/pxReferenceService.h"
#include "UI/pxStyle.h"
#include "interface/pxReferenceInterfaceImpl.h"
#include "model/pxReferenceInterface.h"
#include "pxInterfaceTestSupport.h"

using namespace reftest;

namespace {

// Initialising this constant registers the environment before main runs the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

// A reference whose file references carry the given paths and states; no disk involved.
NodePtr addStatedReference(const NodePtr& parent, const std::string& name, const std::string& smartPath,
                           unsigned smartState, const std::string& sourcePath, unsigned sourceState,
                           unsigned coreState) {
    ExtReferencePtr core = osg::ExtReference::create();
    osg::beginEditCP(core);
    // An empty path leaves the field null instead of storing a file reference without a path, and
    // the state passed with it is ignored. That is how the tests make source-only or smart-only
    // references.
    if (!smartPath.empty()) {
        FileReferencePtr smart = osg::FileReference::create();
        smart->setPath(smartPath);
        smart->setState(smartState);
        core->setSmartFile(smart);
    }
    if (!sourcePath.empty()) {
        FileReferencePtr source = osg::FileReference::create();
        source->setPath(sourcePath);
        source->setState(sourceState);
        core->setSourceFile(source);
    }
    core->setState(coreState);
    osg::endEditCP(core);
    return addNode(parent, core, name);
}

using InterfaceQueries = SceneTest;

// Scene: root > A (smart) > group > B (source only) > C (smart).
TEST_F(InterfaceQueries, FindReferencesHonoursEveryFlag) {
    NodePtr a = addStatedReference(root, "A", "/refs/a.xpb", 0, "", 0, 2);
    NodePtr group = addNode(a, osg::Group::create(), "group");
    NodePtr b = addStatedReference(group, "B", "", 0, "/cad/b.jt", 0, 2);
    addStatedReference(b, "C", "/refs/c.xpb", 0, "", 0, 2);
    using I = pxReferenceInterface;
    // The start node is a candidate unless SkipStart is set. FirstLevelOnly ends a branch at the
    // first reference that passes the filter, not at the first reference: from A with SkipStart
    // and SmartOnly, B has no smart file and is passed over, so the result is C.
    struct Case {
        NodePtr start;
        unsigned flags;
        std::vector<std::string> expected;
    } cases[] = {
        {root, 0, {"A", "B", "C"}},
        {root, I::FirstLevelOnly, {"A"}},
        {root, I::SmartOnly, {"A", "C"}},
        {root, I::WithoutSmartFile, {"B"}},
        {a, 0, {"A", "B", "C"}},
        {a, I::SkipStart, {"B", "C"}},
        {a, I::SkipStart | I::FirstLevelOnly, {"B"}},
        {a, I::SkipStart | I::SmartOnly | I::FirstLevelOnly, {"C"}},
        {group, I::SkipStart, {"B", "C"}},
        {NodePtr(), 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(references().findExtReferences(c.start, c.flags)), c.expected)
            << "flags " << c.flags << " from " << (c.start ? c.start->getName() : "null");
}

TEST_F(InterfaceQueries, ClonesAreFoundOncePerPlace) {
    NodePtr a = addStatedReference(root, "A", "/refs/a.xpb", 0, "", 0, 2);
    // The search reports nodes, so the clone gets its own entry beside A.
    addClone(root, a, "A2");
    EXPECT_EQ(namesOf(references().findExtReferences(root, 0)), (std::vector<std::string>{"A", "A2"}));
}

TEST_F(InterfaceQueries, FindParentReferencesWalksUpNearestFirst) {
    NodePtr a = addStatedReference(root, "A", "/refs/a.xpb", 0, "", 0, 2);
    NodePtr group = addNode(a, osg::Group::create(), "group");
    NodePtr b = addStatedReference(group, "B", "", 0, "/cad/b.jt", 0, 2);
    NodePtr leaf = addNode(b, osg::Group::create(), "leaf");
    using I = pxReferenceInterface;
    // The same flags applied upwards. From leaf, FirstLevelOnly alone stops at B, while adding
    // SmartOnly passes over B and stops at A.
    struct Case {
        NodePtr start;
        int flags;
        std::vector<std::string> expected;
    } cases[] = {
        {b, 0, {"B", "A"}},
        {b, I::SkipStart, {"A"}},
        {b, I::SmartOnly, {"A"}},
        {b, I::WithoutSmartFile, {"B"}},
        {leaf, I::FirstLevelOnly, {"B"}},
        {leaf, I::FirstLevelOnly | I::SmartOnly, {"A"}},
        {root, I::SkipStart, {}},
        {NodePtr(), 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(references().findParentExtReferences(c.start, c.flags)), c.expected)
            << "flags " << c.flags << " from " << (c.start ? c.start->getName() : "null");
}

TEST_F(InterfaceQueries, MissingSmartFilesAreCountedInsideUnloadedReferences) {
    TempFiles files;
    const std::string present = files.write("outer.xpb", "outer");
    // State 1 marks the outer reference as not loaded. Its own file exists, so the expected count
    // of 1 can come only from inner, which means the count has to descend into unloaded
    // references.
    NodePtr outer = addReference(root, "outer", present, "", 1);
    addReference(outer, "inner", files.path("gone.xpb"), "", 1);
    addReference(root, "source", "", files.path("gone.jt"), 2); // a missing source file does not count
    EXPECT_EQ(references().getMissingSmartReferencesCount(root), 1);
    // Here the start is inner itself, so the start node is counted too.
    EXPECT_EQ(references().getMissingSmartReferencesCount(outer->getChild(0)), 1);
    EXPECT_EQ(references().getMissingSmartReferencesCount(NodePtr()), 0);
}

TEST_F(InterfaceQueries, SmartFilesAreCollectedOnceEachFromTheWholeSubTree) {
    NodePtr a = addStatedReference(root, "A", "/refs/a.xpb", 0, "", 0, 2);
    NodePtr b = addStatedReference(a, "B", "/refs/b.xpb", 0, "/cad/b.jt", 0, 2);
    addClone(a, b, "B2");
    addStatedReference(root, "S", "", 0, "/cad/s.jt", 0, 2);
    // The set compares pointers, so B and its clone B2 add one entry between them. S has no smart
    // file and adds none.
    std::set<FileReferencePtr> files;
    references().collectSmartFileReferences(root, files);
    EXPECT_EQ(files, (std::set<FileReferencePtr>{coreOf(a)->getSmartFile(), coreOf(b)->getSmartFile()}));
    // A null start must leave the entries already collected in place.
    references().collectSmartFileReferences(NodePtr(), files);
    EXPECT_EQ(files.size(), 2u);
}

TEST_F(InterfaceQueries, PathsAndSmartFilesCompareByAbsolutePath) {
    const std::string here = QDir::currentPath().toStdString();
    // Dots are resolved by whole path segments: "x/.." disappears, but "..a.xpb" and ".a" are
    // ordinary names and must survive. Case counts, and a relative path is taken from the current
    // directory.
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {"/refs/a.xpb", "/refs/a.xpb", true},      {"/refs/a.xpb", "/refs/A.xpb", false},
        {"/refs/x/../a.xpb", "/refs/a.xpb", true}, {"/refs/./a.xpb", "/refs/a.xpb", true},
        {"/refs//a.xpb", "/refs/a.xpb", true},     {"/refs/a/", "/refs/a/", true},
        {"a.xpb", here + "/a.xpb", true},          {"/refs/a.xpb", "/refs/b.xpb", false},
        {"/refs/..a.xpb", "/refs/..a.xpb", true},  {"/refs/.a/b", "/refs/b", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(references().isSamePath(c.a, c.b), c.same) << c.a << " ~ " << c.b;

    NodePtr s1 = addStatedReference(root, "s1", "/refs/a.xpb", 0, "", 0, 2);
    NodePtr s2 = addStatedReference(root, "s2", "/refs/a.xpb", 0, "", 0, 2);
    NodePtr s3 = addStatedReference(root, "s3", "/refs/b.xpb", 0, "", 0, 2);
    // Two references without smart files do not count as sharing one, even with equal source
    // paths. Comparing a core with itself is still true.
    NodePtr p1 = addStatedReference(root, "p1", "", 0, "/cad/a.jt", 0, 2);
    NodePtr p2 = addStatedReference(root, "p2", "", 0, "/cad/a.jt", 0, 2);
    EXPECT_TRUE(references().isSameSmartFile(coreOf(s1), coreOf(s2)));
    EXPECT_FALSE(references().isSameSmartFile(coreOf(s1), coreOf(s3)));
    EXPECT_FALSE(references().isSameSmartFile(coreOf(p1), coreOf(p2)));
    EXPECT_TRUE(references().isSameSmartFile(coreOf(p1), coreOf(p1)));
    EXPECT_FALSE(references().isSameSmartFile(coreOf(s1), ExtReferencePtr()));
}

QString font(const QColor& colour, const char* text) {
    return QStringLiteral("<font color=\"%1\">%2</font>").arg(colour.name(), QString::fromUtf8(text));
}

TEST_F(InterfaceQueries, LabelsShowShortFileTextsInTheirStateColours) {
    const QColor locked = pxStyle::getLockedItemColor(), missing = pxStyle::getReferenceMissingColor(),
                 outdated = pxStyle::getReferenceOutOfDateColor(),
                 upToDate = pxStyle::getReferenceUpToDateColor();
    const std::set<QString> colours{locked.name(), missing.name(), outdated.name(), upToDate.name()};
    // With two equal colours, a label showing the wrong state could still match the expected text.
    ASSERT_EQ(colours.size(), 4u) << "the four states must be told apart";

    // A file whose base name equals the node name shows just its suffix, otherwise the full file
    // name: "wheel" gives "jt", "front" gives "wheel.xpb". File states 0, 1 and 2 select the
    // up-to-date, outdated and missing colours. Core state 1 or a user lock overrides them, so a
    // missing file in a locked node is drawn in the locked colour.
    struct Case {
        const char* name;
        const char* smart;
        unsigned smartState;
        const char* source;
        unsigned sourceState;
        unsigned coreState;
        bool lock;
        QString expected;
    } cases[] = {
        {"wheel", "", 0, "/cad/wheel.jt", 0, 2, false, "[" + font(upToDate, "jt") + "]"},
        {"wheel", "/refs/wheel.xpb", 0, "/cad/wheel.jt", 0, 2, false,
         "[" + font(upToDate, "xpb") + " | " + font(upToDate, "jt") + "]"},
        {"front", "/refs/wheel.xpb", 1, "/cad/wheel.tar.jt", 2, 2, false,
         "[" + font(outdated, "wheel.xpb") + " | " + font(missing, "wheel.tar.jt") + "]"},
        {"wheel.tar", "", 0, "/cad/wheel.tar.jt", 1, 2, false, "[" + font(outdated, "jt") + "]"},
        {"wheel", "/refs/wheel.xpb", 2, "/cad/wheel.jt", 1, 1, false,
         "[" + font(locked, "xpb") + " | " + font(locked, "jt") + "]"},
        {"wheel", "/refs/wheel.xpb", 2, "", 0, 2, true, "[" + font(locked, "xpb") + "]"},
        {"wheel", "", 0, "", 0, 2, false, ""},
    };
    for (const Case& c : cases) {
        NodePtr node =
            addStatedReference(root, c.name, c.smart, c.smartState, c.source, c.sourceState, c.coreState);
        pxNodeUtils::setUserLock(node, c.lock);
        EXPECT_EQ(QString::fromStdString(references().getReferenceLabel(node)), c.expected) << c.name;
    }
    EXPECT_EQ(references().getReferenceLabel(addNode(root, osg::Group::create(), "plain")), "");
    EXPECT_EQ(references().getReferenceLabel(NodePtr()), "");
}

TEST_F(InterfaceQueries, LabelsArePlainWhileMonitoringIsOff) {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    ASSERT_NE(service, nullptr);
    NodePtr node = addStatedReference(root, "wheel", "/refs/wheel.xpb", 2, "/cad/wheel.jt", 0, 2);
    // The switch belongs to a shared service, and the colour test above expects it to be on
    // without setting it. The checks up to the restoring line are EXPECT, which does not leave the
    // function on failure.
    const bool before = service->getUpdateMonitoringEnabled();
    service->setUpdateMonitoringEnabled(false);
    EXPECT_EQ(references().getReferenceLabel(node), "[xpb | jt]");
    service->setUpdateMonitoringEnabled(true);
    EXPECT_NE(references().getReferenceLabel(node).find("<font"), std::string::npos);
    service->setUpdateMonitoringEnabled(before);
}

// The short text of a file is split from its path the way QFileInfo splits
// a file name into base name and suffix, for names that are easy to get wrong.
TEST_F(InterfaceQueries, LabelTextsSplitFileNamesAsQFileInfoDoes) {
    auto* service = pxKernelServiceFactory::the().get<pxReferenceService>();
    ASSERT_NE(service, nullptr);
    const bool before = service->getUpdateMonitoringEnabled();
    service->setUpdateMonitoringEnabled(false);
    // The literals with \xfe and \xff are split because a hex escape would otherwise take the
    // following "e" as another digit.
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"wheel", "/cad/wheel.jt"},
        {"wheel", "/cad/wheel"},
        {"other", "/cad/wheel"},
        {"wheel", "/cad/wheel."},
        {"wheel.tar", "/cad/wheel.tar.gz"},
        {"wheel", "/cad/wheel.tar.gz"},
        {"", "/cad/.hidden"},
        {"x", "/cad/.hidden"},
        {"part", "/cad/v1.2/part"},
        {"part", "/cad/v1.2/part.obj"},
        {"wheel", "wheel.jt"},
        {"wheel", "cad/wheel.jt"},
        {"", "/cad/folder/"},
        {"wheel", "C:\\cad\\wheel.jt"},
        {"ünï cödé", "/géo/ünï cödé.obj"},
        {"Wheel", "/cad/wheel.jt"},
        {"wheel", "/"},
        // No valid UTF-8: compared as Qt decodes them, where both bytes are one
        // replacement character.
        {"wh\xfe"
         "el",
         "/cad/wh\xff"
         "el.jt"},
        {"wh\xff"
         "el",
         "/cad/wh\xff"
         "el.tar.jt"},
        {"a b", "/x y/a b.c d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.path);
        const QFileInfo info(QString::fromUtf8(c.path));
        // QFileInfo works on the string here, so the files need not exist. For "/cad/wheel.tar.gz"
        // the complete base name is "wheel.tar": a node of that name shows "gz", a node "wheel"
        // shows "wheel.tar.gz". For "/cad/wheel." and node "wheel" the text is empty, and then the
        // label has no brackets either.
        const QString text =
            info.completeBaseName() == QString::fromUtf8(c.name) ? info.suffix() : info.fileName();
        NodePtr source = addStatedReference(root, c.name, "", 0, c.path, 0, 2);
        EXPECT_EQ(QString::fromStdString(references().getReferenceLabel(source)),
                  text.isEmpty() ? QString() : "[" + text + "]");
        // Beside a second file, an empty text must drop its separator as well: node "wheel" with
        // "/cad/wheel" gives "[zz.jt]".
        NodePtr both = addStatedReference(root, c.name, c.path, 0, "/cad/zz.jt", 0, 2);
        EXPECT_EQ(QString::fromStdString(references().getReferenceLabel(both)),
                  "[" + (text.isEmpty() ? QString() : text + " | ") + "zz.jt]");
    }
    service->setUpdateMonitoringEnabled(before);
}

// Operations that build on other operations reach a derived implementation's overrides.
class NamedReferencesOnly : public pxReferenceInterfaceImpl {
public:
    // Treats a node as a reference only if its name starts with "ref"; the null test has to come
    // before the name is read. Overriding one overload hides the base class's others, hence the
    // using declaration below.
    ExtReferencePtr getExtReference(NodePtr const& node) override {
        return node != osg::NullFC && node->getName().rfind("ref", 0) == 0
                   ? pxReferenceInterfaceImpl::getExtReference(node)
                   : ExtReferencePtr();
    }
    using pxReferenceInterfaceImpl::getExtReference;
    bool isSamePath(std::string const&, std::string const&) override { return true; }
};

TEST_F(InterfaceQueries, DerivedOverridesAreUsedInside) {
    NodePtr counted = addStatedReference(root, "refA", "/refs/a.xpb", 2, "", 0, 2);
    NodePtr passed = addStatedReference(counted, "other", "/refs/b.xpb", 2, "/cad/b.jt", 0, 2);
    NamedReferencesOnly derived;
    pxReferenceInterface& through = derived;
    // The node "other" has a real reference core, so it can drop out of these results only if the
    // base class asks the overridden getExtReference. Likewise both smart files carry state 2, yet
    // the count is 1, and two different paths pass as the same smart file because isSamePath is
    // replaced.
    EXPECT_EQ(namesOf(through.findExtReferences(root, 0)), std::vector<std::string>{"refA"});
    EXPECT_EQ(namesOf(through.findParentExtReferences(passed, 0)), std::vector<std::string>{"refA"});
    EXPECT_FALSE(through.isReferenceNode(passed));
    EXPECT_EQ(through.getMissingSmartReferencesCount(root), 1);
    EXPECT_EQ(through.getReferenceLabel(passed), "");
    EXPECT_TRUE(through.isSameSmartFile(coreOf(counted), coreOf(passed)));
    EXPECT_EQ(references().findExtReferences(root, 0).size(), 2u) << "the module's own object is unchanged";
}

} // namespace
