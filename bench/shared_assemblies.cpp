// Opening a project of shared sub-assemblies as pxhost status does: the
// project uses f1 twice, f1 uses f2 twice, and so on; the rows double with
// each level. Time per row at 13 levels against 8: a file read once and its
// content copied for every other use costs the same per row at any depth.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

#include "Ext/ExtReference.h"
#include "IO/pxFileIO.h"
#include "IO/pxSmartReferenceStash.h"
#include "Kernel/pxKernel.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "Scene/pxScenegraph.h"
#include "Undo/pxUndoStack.h"
#include "benchMain.h"
#include "pxhostProject.h"
#include "referenceBenchScene.h"

namespace {

constexpr int fewLevels = 8;
constexpr int manyLevels = 13;

std::map<int, QString>& projects() {
    static std::map<int, QString> paths;
    return paths;
}

// A reference to file as a file stores one: saved loaded, without its content.
osg::NodePtr storedReference(const osg::NodePtr& parent, const QString& file, const QString& relative) {
    osg::FileReferencePtr smart = osg::FileReference::create();
    smart->setPath(file.toStdString());
    smart->setRelativePath(relative.toStdString());
    osg::ExtReferencePtr core = osg::ExtReference::create();
    osg::beginEditCP(core, osg::ExtReference::SmartFileFieldMask | osg::ExtReference::StateFieldMask);
    core->setSmartFile(smart);
    core->setState(pxReferenceTypes::Loaded);
    osg::endEditCP(core, osg::ExtReference::SmartFileFieldMask | osg::ExtReference::StateFieldMask);
    osg::NodePtr node = referencebench::makeNode(parent, core);
    node->setName(QFileInfo(file).baseName().toStdString());
    return node;
}

// levels files in dir/levelsN/, each holding a small mesh and, but the last,
// two references to the next one; and the project with two references to
// the first.
bool writeProject(const QDir& base, int levels) {
    const QDir dir(base.filePath(QString("levels%1").arg(levels)));
    if (!QDir().mkpath(dir.path()))
        return false;
    for (int level = levels; level >= 1; --level) {
        const QString file = dir.filePath(QString("f%1.xpb").arg(level));
        osg::NodePtr top = storedReference(osg::NodePtr(), file, QString());
        osg::NodePtr content = referencebench::makeNode(top, osg::Group::create());
        osg::GeometryPtr mesh = osg::Geometry::create();
        mesh->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        mesh->setIndices({0, 1, 2, 1, 3, 2});
        referencebench::makeNode(content, mesh);
        if (level < levels) {
            const QString next = QString("f%1.xpb").arg(level + 1);
            for (int use = 0; use < 2; ++use)
                storedReference(content, dir.filePath(next), next);
        }
        if (!pxFileIO::saveSmartReference(top, file.toStdString(), pxSmartReferenceStash()))
            return false;
    }
    pxScenegraph::clear();
    for (int use = 0; use < 2; ++use)
        storedReference(pxScenegraph::getRoot(), dir.filePath("f1.xpb"), "f1.xpb");
    projects()[levels] = dir.filePath("project.xpb");
    const bool saved = pxFileIO::saveProject(projects()[levels]);
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    return saved;
}

void openShared(benchmark::State& state, int levels) {
    int rows = 0;
    for (auto _ : state) {
        pxhostProject project;
        QString reason;
        if (!project.open(projects()[levels], {}, reason, true)) {
            state.SkipWithError("the project did not open");
            break;
        }
        rows = project.references().size();
        // Taking the scene down is not opening it (and is measured elsewhere).
        state.PauseTiming();
        pxScenegraph::clear();
        pxUndoStack::get(0).clear();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    // Time per row, so that the two depths compare.
    state.SetItemsProcessed(state.iterations() * rows);
}

void openFewLevels(benchmark::State& state) {
    openShared(state, fewLevels);
}

void openManyLevels(benchmark::State& state) {
    openShared(state, manyLevels);
}

} // namespace

BENCHMARK(openFewLevels)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(openManyLevels)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!referencebench::startHost())
        return 1;
    QTemporaryDir dir;
    if (!dir.isValid() || !writeProject(QDir(dir.path()), fewLevels) ||
        !writeProject(QDir(dir.path()), manyLevels)) {
        std::fprintf(stderr, "shared_assemblies: cannot write the projects\n");
        return 1;
    }
    benchmain::Turns turns(argc, argv);
    const std::string few = "openFewLevels", many = "openManyLevels";
    turns.byTurns(few, many, 5);
    // Rows double per level: 2^(levels+1) - 2 of them.
    auto rowsAt = [](int levels) { return double((1 << (levels + 1)) - 2); };
    const double perRowFew = turns.time(few) / rowsAt(fewLevels);
    const double perRowMany = turns.time(many) / rowsAt(manyLevels);
    pxKernel::shutdown();
    benchmain::printRatio("shared_assemblies", perRowMany, perRowFew);
    return 0;
}
