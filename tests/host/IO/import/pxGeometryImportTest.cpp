/*
 * Imports small generated model files through the file IO front end and checks what arrives in the
 * scene: the node tree, triangle counts, materials, names and progress. The service's start and
 * finish signals are watched as well, for imports that succeed and for those that fail. The tests
 * share one global scene graph and one set of kernel services, so the fixture empties the scene
 * after each test.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <set>
#include <string>

#include "Ext/FileInfo.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Materials/UBRDFMaterial.h"
#include "Materials/pxMaterials.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGTransform3D.h"
#include "Scene/pxScenegraph.h"
#include "UI/QPXSubProgress.h"
#include "pxModelFiles.h"
#include "pxReferenceTestSupport.h"

using osg::NodePtr;
using reftest::TempFiles;

namespace {

// Registered while static objects are initialized, before the tests run. GoogleTest takes
// ownership of the environment, so it must not be deleted here.
const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

pxFileIOService* fileService() {
    return pxKernelServiceFactory::the().get<pxFileIOService>();
}

class GeometryImport : public ::testing::Test {
protected:
    // The scene graph outlives the fixture. Nodes left in it would change the child counts and the
    // unique names that later tests expect.
    void TearDown() override { pxScenegraph::clear(); }
    TempFiles files;
};

// One input with the result it must give. In "parts.obj", parts of 1, 2 and 4 triangles make 7
// triangles in 3 geometry nodes.
struct GoodFile {
    const char* name;
    std::string content;
    std::size_t triangles;
    std::size_t geometryNodes;
};

TEST_F(GeometryImport, ReadsEachFormatIntoTransformGeometryAndMaterials) {
    const GoodFile cases[] = {
        {"strip.obj", modelfiles::obj({3}), 3, 1},
        {"parts.obj", modelfiles::obj({1, 2, 4}), 7, 3},
        {"ascii.stl", modelfiles::asciiStl(5), 5, 1},
        {"binary.stl", modelfiles::binaryStl(6), 6, 1},
    };
    NodePtr root = pxScenegraph::getRoot();
    for (const GoodFile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = files.write(c.name, c.content);
        // The pool as it was before this import, so that materials from earlier rounds of the loop
        // can be told from new ones.
        const std::set<osg::MaterialPtr> before = pxMaterials::getMaterialPoolMaterials();
        // A spy records only signals sent after its creation, so both must exist before the
        // import. New ones for each file keep the expected count at 1.
        QSignalSpy started(fileService(), &pxFileIOService::startingImport);
        QSignalSpy finished(fileService(), &pxFileIOService::importFinished);

        NodePtr top = pxFileIO::importFile(QString::fromStdString(path), root);

        ASSERT_NE(top, osg::NullFC);
        EXPECT_EQ(top->getParent(), root);
        EXPECT_NE(dynamic_cast<osg::Transform3D*>(top->coreRaw()), nullptr);
        EXPECT_EQ(top->getName(), pxFile::getBaseName(path));
        EXPECT_EQ(pxNodeUtils::getFileInfo(top), path);
        ASSERT_EQ(started.count(), 1);
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(started.at(0).at(0), finished.at(0).at(0)); // the same import id

        EXPECT_EQ(modelfiles::triangleCount(top), c.triangles);
        std::size_t geometryNodes = 0;
        osg::traverse(top, [&](NodePtr& n) {
            auto* geometry = dynamic_cast<osg::Geometry*>(n->coreRaw());
            if (!geometry)
                return osg::Action::Continue;
            ++geometryNodes;
            // Positions are a flat list with three numbers per vertex, so 9 numbers make 3
            // vertices and the valid indices are 0 to 2.
            const std::size_t vertices = geometry->getPositions().size() / 3;
            EXPECT_EQ(geometry->getPositions().size() % 3, 0u);
            // Normals come from the file or are made for it.
            EXPECT_EQ(geometry->getNormals().size(), geometry->getPositions().size());
            for (osg::UInt32 index : geometry->getIndices())
                EXPECT_LT(index, vertices);
            auto* material = dynamic_cast<osg::UBRDFMaterial*>(geometry->getMaterial().get());
            EXPECT_NE(material, nullptr);
            // The material must be in the pool now but not in the earlier snapshot, which together
            // show that this import added it.
            EXPECT_TRUE(pxMaterials::getMaterialPoolMaterials().count(geometry->getMaterial()));
            EXPECT_FALSE(before.count(geometry->getMaterial())) << "a new material per import";
            return osg::Action::Continue;
        });
        EXPECT_EQ(geometryNodes, c.geometryNodes);
    }
}

TEST_F(GeometryImport, ASecondImportOfTheSameFileGetsItsOwnNameAndProgressIsShown) {
    const std::string path = files.write("gear.stl", modelfiles::binaryStl(2));
    NodePtr root = pxScenegraph::getRoot();
    std::vector<std::pair<QString, int>> seen; // text and step of every advance
    // The observer is set for the whole class and refers to the local list, so it has to be
    // removed before the list goes out of scope. Removing it right after the first import also
    // keeps the second one out of the list.
    QPXSubProgress::setObserver([&](const QPXSubProgress& p, QPXSubProgress::Event event) {
        if (event == QPXSubProgress::Event::Advanced)
            seen.emplace_back(p.getText(), p.getCurrent());
    });
    NodePtr first = pxFileIO::importFile(QString::fromStdString(path), root);
    QPXSubProgress::setObserver({});
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first, "Importing gear.stl ...");
    EXPECT_EQ(seen.back().second, 10) << "the progress reaches its end";
    NodePtr second = pxFileIO::importFile(QString::fromStdString(path), root);
    ASSERT_NE(first, osg::NullFC);
    ASSERT_NE(second, osg::NullFC);
    EXPECT_EQ(first->getName(), "gear");
    // The first node still holds the name "gear" under the same root, so the second gets a suffix.
    EXPECT_EQ(second->getName(), "gear_1");
    EXPECT_TRUE(pxFileIO::getAdvancedProgresses().isEmpty()) << "the import's progress ends with it";
}

TEST_F(GeometryImport, PositionsAreTheFilesInFileOrder) {
    const std::string path = files.write("one.stl", modelfiles::binaryStl(1));
    NodePtr top = pxFileIO::importFile(QString::fromStdString(path));
    ASSERT_NE(top, osg::NullFC);
    EXPECT_EQ(top->getParent(), osg::NullFC); // no parent given: the caller places it
    osg::Geometry* geometry = nullptr;
    // Keeps the first geometry found; the traversal goes on, but later ones are ignored.
    osg::traverse(top, [&](NodePtr& n) {
        if (!geometry)
            geometry = dynamic_cast<osg::Geometry*>(n->coreRaw());
        return osg::Action::Continue;
    });
    ASSERT_NE(geometry, nullptr);
    // One triangle with the corners (0,0,0), (1,0,0) and (0,1,0). The comparison is exact, so a
    // reordered, scaled or rotated vertex would fail it.
    const std::vector<osg::Real32> expected = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    EXPECT_EQ(geometry->getPositions(), expected);
    EXPECT_EQ(geometry->getIndices(), (std::vector<osg::UInt32>{0, 1, 2}));
}

TEST_F(GeometryImport, BadFilesFailWithTheFileAndReasonAndLeaveTheSceneAlone) {
    std::string truncated = modelfiles::binaryStl(40);
    // A triangle takes 50 bytes in binary STL, so cutting 75 removes the last one and half of the
    // one before, while the data ahead of them stays unchanged.
    truncated.resize(truncated.size() - 75);
    struct Bad {
        const char* name;
        std::string content;
    };
    const Bad cases[] = {
        {"truncated.stl", truncated},
        {"notes.obj", "this is a shopping list, not a model\nmilk\n"},
        {"unknown.qqz", "\x01\x02\x03 some bytes the importer has never seen \x04\x05"},
        {"empty.obj", ""},
        {"missing.stl", ""},
    };
    NodePtr root = pxScenegraph::getRoot();
    // A node that was there before, to show that a failed import neither removes nor adds
    // children.
    NodePtr keep = addNode(root, osg::Group::create(), "Existing");
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // For the missing file only a path is made and nothing is written, whereas "empty.obj"
        // does exist with zero bytes.
        const std::string path =
            std::string(c.name) == "missing.stl" ? files.path(c.name) : files.write(c.name, c.content);
        QSignalSpy finished(fileService(), &pxFileIOService::importFinished);
        LogCapture log;

        NodePtr top = pxFileIO::importFile(QString::fromStdString(path), root);

        EXPECT_EQ(top, osg::NullFC);
        EXPECT_EQ(finished.count(), 1) << "an import that fails still ends";
        ASSERT_EQ(root->getNChildren(), 1u);
        EXPECT_EQ(root->getChild(0), keep);
        const auto errors = log.texts(pxLog::Level::Error);
        ASSERT_EQ(errors.size(), 1u);
        // rfind with start position 0 can match only at the beginning, so this tests for the
        // prefix. The next check wants text after it, as the prefix alone names no reason.
        EXPECT_EQ(errors[0].rfind("Can't import '" + path + "': ", 0), 0u) << errors[0];
        EXPECT_GT(errors[0].size(), ("Can't import '" + path + "': ").size()) << "a reason is given";
    }
}

} // namespace
