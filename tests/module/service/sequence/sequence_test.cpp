// Random sequences of what a person does with smart references (create
// nested ones, edit, save, save as, unload, load, reload, share, undo,
// project save, close and reopen, export, delete or damage a file, move the
// project folder, use a smart file from a second project, move a file into a
// search folder and repair the project with pxhost), played against a small
// model: the parts
// the person made and still wants. After every step the scene, the files and
// the module's bookkeeping must agree with it. PX_SEQUENCE_CYCLES and
// PX_SEQUENCE_SEED make a long run (./dev stress); the default is short.
// PX_SEQUENCE_TRACE prints the reference tree after every step (with
// PX_SEQUENCE_TRACE_SEED=N only in the sequence of seed N).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "IO/pxFastGeometryLoader.h"
#include "IO/pxFile.h"
#include "IO/pxFileIO.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "files/pxSmartFileRegistry.h"
#include "model/ImportOptions.h"
#include "model/pxReferenceInterface.h"
#include "pool/pxReferenceLoadProblems.h"
#include "pool/pxReferencePool.h"
#include "pxTestSupport.h"

namespace {

const auto* const kernelEnvironment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

using osg::ExtReferencePtr;
using osg::FileReferencePtr;
using osg::NodePtr;
using Parts = std::set<std::string>;

// A part is a group named "part-N" (with a small mesh below it).
bool isPart(const std::string& name) {
    return name.rfind("part-", 0) == 0 && name.find('-', 5) == std::string::npos;
}

bool fileExists(const std::string& path) {
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
}

// Every part below start, nested references' content included.
Parts partsBelow(const NodePtr& start) {
    Parts parts;
    if (start == osg::NullFC)
        return parts;
    osg::traverse(start, [&](NodePtr& n) {
        if (isPart(n->getName()))
            parts.insert(n->getName());
        return osg::Action::Continue;
    });
    return parts;
}

std::string join(const Parts& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return "{" + text + "}";
}

Parts minus(const Parts& a, const Parts& b) {
    Parts rest;
    for (const std::string& part : a)
        if (!b.count(part))
            rest.insert(part);
    return rest;
}

// The path each smart reference stored in a file says for its own file, by
// the reference's name, as the file holds it (before any finding again).
std::map<std::string, std::string> storedSmartPaths(const std::string& path) {
    pxFastGeometryLoader loader;
    loader.setShowProgress(false);
    loader.setAddFileInfo(false);
    loader.setMaterialPoolHandling(pxFastGeometryLoader::KeepOutOfMaterialPool);
    std::map<std::string, std::string> stored;
    const NodePtr top = loader.load(path);
    if (top == osg::NullFC)
        return stored;
    osg::traverse(top, [&](NodePtr& n) {
        const ExtReferencePtr core = coreOf(n);
        if (n != top && core != osg::NullFC && core->getSmartFile() != osg::NullFC)
            stored.emplace(n->getName(), core->getSmartFile()->getPath());
        return osg::Action::Continue;
    });
    return stored;
}

// The parts a scene or project file holds, read as any reader of it would;
// unreadable is set when the file cannot be read.
Parts partsInFile(const std::string& path, bool* unreadable = nullptr) {
    pxFastGeometryLoader loader;
    loader.setShowProgress(false);
    loader.setAddFileInfo(false);
    loader.setMaterialPoolHandling(pxFastGeometryLoader::KeepOutOfMaterialPool);
    const NodePtr top = loader.load(path);
    if (unreadable)
        *unreadable = top == osg::NullFC;
    return partsBelow(top);
}

// The parts a file holds below its node of the given name (the copy of a
// nested reference's content that came with the file); empty when it holds
// no such node.
Parts partsBelowNamed(const std::string& path, const std::string& name) {
    pxFastGeometryLoader loader;
    loader.setShowProgress(false);
    loader.setAddFileInfo(false);
    loader.setMaterialPoolHandling(pxFastGeometryLoader::KeepOutOfMaterialPool);
    const NodePtr top = loader.load(path);
    if (top == osg::NullFC)
        return Parts();
    NodePtr found;
    osg::traverse(top, [&](NodePtr& n) {
        if (n != top && n->getName() == name) {
            found = n;
            return osg::Action::Quit;
        }
        return osg::Action::Continue;
    });
    return found != osg::NullFC ? partsBelow(found) : Parts();
}

class Sequence {
public:
    Sequence(unsigned seed, int steps) : rng(seed), seed(seed), steps(steps) {
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        // The project lies in a folder of its own, so that the whole folder can move.
        QDir(dir.path()).mkpath("p0");
        project = QDir(dir.path()).filePath("p0/project.xpb").toStdString();
    }

    void run() {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(service, nullptr);
        ASSERT_NE(referenceInterface(), nullptr);
        if (traced())
            std::fprintf(stderr, "sequence of seed %u\n", seed);
        for (int step = 0; step < steps && !failed; ++step) {
            playOneStep();
            if (traced())
                dump();
            checkEverything();
        }
    }

private:
    // What a person does.
    enum Operation {
        Create,
        Edit,
        Save,
        SaveAs,
        Unload,
        Load,
        Reload,
        Share,
        Sync,
        Undo,
        Redo,
        SaveProject,
        Reopen,
        Export,
        Damage,
        Move,
        Reuse,
        Repair
    };

    void playOneStep() {
        // Weights: creating and editing often, closing the project rarely.
        static const std::vector<std::pair<Operation, int>> weights = {
            {Create, 6}, {Edit, 8},   {Save, 8},   {SaveAs, 3}, {Unload, 4}, {Load, 5},
            {Reload, 3}, {Share, 3},  {Sync, 2},   {Undo, 3},   {Redo, 2},   {SaveProject, 2},
            {Reopen, 1}, {Export, 2}, {Damage, 1}, {Move, 1},   {Reuse, 1},  {Repair, 1}};
        int total = 0;
        for (const auto& w : weights)
            total += w.second;
        int pick = std::uniform_int_distribution<int>(0, total - 1)(rng);
        Operation operation = Create;
        for (const auto& w : weights) {
            if (pick < w.second) {
                operation = w.first;
                break;
            }
            pick -= w.second;
        }
        // The background check as it runs between the steps: files not
        // written yet are missing by now.
        for (const NodePtr& node : references())
            pxReferenceNode::updateFileState(coreOf(node)->getSmartFile());
        // A load puts a nested reference's own file in place of the copy that
        // came with the file around it; what only that copy held stays in the
        // outer file until that is saved again, and is no loss of the step.
        const bool loads = operation == Load || operation == Reload || operation == Share ||
                           operation == SaveAs || operation == Reopen || operation == Move ||
                           operation == Reuse || operation == Repair;
        const Parts shownBefore = loads ? partsBelow(pxScenegraph::getRoot()) : Parts();
        switch (operation) {
        case Create:
            create();
            break;
        case Edit:
            edit();
            break;
        case Save:
            save();
            break;
        case SaveAs:
            saveAs();
            break;
        case Unload:
            unload();
            break;
        case Load:
            load();
            break;
        case Reload:
            reload();
            break;
        case Share:
            share();
            break;
        case Sync:
            sync();
            break;
        case Undo:
            undoOrRedo(true);
            break;
        case Redo:
            undoOrRedo(false);
            break;
        case SaveProject:
            saveProject();
            break;
        case Reopen:
            reopen();
            break;
        case Export:
            exportAll();
            break;
        case Damage:
            damage();
            break;
        case Move:
            moveProject();
            break;
        case Reuse:
            reuseElsewhere();
            break;
        case Repair:
            repair();
            break;
        }
        if (loads)
            noteSuperseded(shownBefore);
    }

    // What a load took from the scene and only a file holds (a copy of a
    // nested reference's content in the file around it, whose own file the
    // load read instead) is no loss.
    void noteSuperseded(const Parts& shownBefore) {
        const Parts stored = partsInFiles();
        for (const std::string& part : minus(shownBefore, partsBelow(pxScenegraph::getRoot())))
            if (stored.count(part))
                superseded.insert(part);
    }

    // --- operations -------------------------------------------------------

    void create() {
        NodePtr parent;
        std::vector<NodePtr> holders;
        for (const NodePtr& node : references())
            if (coreOf(node)->getState() != pxReferenceTypes::NotLoaded && depthOf(node) < 3 &&
                unshared(node))
                holders.push_back(node);
        if (!holders.empty() && chance(0.6))
            parent = pick(holders);
        const NodePtr node = pxTypeConverter::convertNode(service->createSmartReference(
            parent != osg::NullFC ? pxdNode(pxTypeConverter::convertNode(parent)) : pxdNode()));
        ASSERT_NE(node, osg::NullFC);
        pxNodeUtils::setName(node, "ref-" + std::to_string(++referenceCount), true, NodePtr());
        std::string file;
        if (chance(0.7)) {
            file = newFileName();
            const FileReferencePtr smart = coreOf(node)->getSmartFile();
            osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
            smart->setPath(file);
            osg::endEditCP(smart, osg::FileReference::PathFieldMask);
        }
        note("create " + node->getName() + " in " + (parent != osg::NullFC ? parent->getName() : "root") +
             (file.empty() ? " without path" : " on " + shortName(file)));
        addPart(node);
    }

    void edit() {
        std::vector<NodePtr> shown;
        for (const NodePtr& node : references())
            if (coreOf(node)->getState() != pxReferenceTypes::NotLoaded && unshared(node))
                shown.push_back(node);
        if (shown.empty())
            return create();
        const NodePtr node = pick(shown);
        note("edit " + node->getName());
        addPart(node);
    }

    void save() {
        const NodePtr node = pickReference([](const NodePtr& n) { return !smartPathOf(n).empty(); });
        if (node == osg::NullFC)
            return;
        const std::string file = smartPathOf(node);
        const ExtReferencePtr core = coreOf(node);
        const bool loaded = core->getState() != pxReferenceTypes::NotLoaded;
        // The file is the version the reference shows: nobody wrote it since
        // this reference did, or it shows the version it recorded.
        // A file that was there and was deleted is lost, not unwritten: the
        // module does not put something else in its place unasked.
        const bool mine = (!fileExists(file) && !deleted.count(file)) ||
                          (lastWriter[file] == core->getId() &&
                           core->getSmartFile()->getChecksum() == pxFile::getChecksum(file, 0));
        const bool changedBefore = objectOf(node).isChanged();
        const QByteArray before = readFile(file);
        const Parts nestedCopies = nestedCopiesIn(file, node);
        const bool saved = pxReferenceNode(node).saveSmartReference();
        note("save " + node->getName() + (saved ? " -> true" : " -> false"));
        if (saved)
            supersedeDroppedCopies(file, nestedCopies);
        // Its own file, or one never written: a shown reference saves.
        if (loaded && mine) {
            EXPECT_TRUE(saved) << context("a save of a shown reference into its own file was refused");
        }
        if (!saved)
            return;
        const bool written = readFile(file) != before || !fileExists(file);
        if (written || (mine && !changedBefore)) {
            EXPECT_EQ(join(partsInFile(file)), join(partsBelow(node)))
                << context("the saved file does not hold what the reference shows");
        }
        if (written) {
            lastWriter[file] = core->getId();
            deleted.erase(file);
        }
    }

    // The copies of nested references' content that file holds now, for the
    // references inside node.
    static Parts nestedCopiesIn(const std::string& file, const NodePtr& node) {
        Parts copies;
        if (fileExists(file))
            osg::traverse(node, [&](NodePtr& n) {
                if (n != node && !smartPathOf(n).empty()) {
                    const Parts copy = partsBelowNamed(file, n->getName());
                    copies.insert(copy.begin(), copy.end());
                }
                return osg::Action::Continue;
            });
        return copies;
    }

    // A copy in the file around a nested reference goes with that file's
    // save: the nested reference is written as it is now (unloaded, or with
    // what it read from its own file), so what only the old copy held and
    // nothing shows is gone by design.
    void supersedeDroppedCopies(const std::string& file, const Parts& nestedCopies) {
        if (nestedCopies.empty())
            return;
        const Parts kept = partsInFile(file);
        const Parts shownNow = partsBelow(pxScenegraph::getRoot());
        for (const std::string& part : nestedCopies)
            if (!kept.count(part) && !shownNow.count(part))
                superseded.insert(part);
    }

    void saveAs() {
        const NodePtr node = pickReference([](const NodePtr& n) {
            return coreOf(n)->getState() != pxReferenceTypes::NotLoaded && !smartPathOf(n).empty();
        });
        if (node == osg::NullFC)
            return;
        // Now and then onto a file another reference uses.
        std::string target = newFileName();
        const std::vector<NodePtr> others = references();
        if (chance(0.25)) {
            const NodePtr other = pick(others);
            if (other != node && fileExists(smartPathOf(other)) &&
                suffixOf(smartPathOf(other)) == suffixOf(smartPathOf(node)))
                target = smartPathOf(other);
        }
        const bool unshare = chance(0.5);
        const Parts shown = partsBelow(node);
        note("save as " + node->getName() + " -> " + shortName(target) + (unshare ? " unshared" : ""));
        // Saving over a file replaces what it held: the person chose that. But
        // not the file of a reference around the node or inside it: that
        // file would hold a reference to itself, and the save is refused.
        bool aroundOrInside = false;
        for (NodePtr up = node->getParent(); up != osg::NullFC; up = up->getParent())
            aroundOrInside = aroundOrInside || smartPathOf(up) == target;
        osg::traverse(node, [&](NodePtr& n) {
            aroundOrInside = aroundOrInside || (n != node && smartPathOf(n) == target);
            return osg::Action::Continue;
        });
        const QByteArray old = readFile(target);
        const Parts replaced = fileExists(target) ? partsInFile(target) : Parts();
        objectOf(node).saveSmartReferenceAs(QString::fromStdString(target), unshare);
        if (aroundOrInside) {
            EXPECT_EQ(readFile(target), old)
                << context("save as wrote the file of a reference around or inside");
            EXPECT_NE(smartPathOf(node), target) << context("a refused save as moved the node to the file");
            return;
        }
        if (!fileExists(target))
            return;
        const Parts kept = partsEverywhere();
        for (const std::string& part : replaced)
            if (!kept.count(part))
                wanted.erase(part);
        EXPECT_EQ(join(partsInFile(target)), join(shown)) << context("save as did not write what was shown");
        lastWriter[target] = 0;
        for (const NodePtr& n : references())
            if (smartPathOf(n) == target && coreOf(n)->getState() == pxReferenceTypes::Loaded &&
                partsBelow(n) == shown)
                lastWriter[target] = coreOf(n)->getId();
    }

    void unload() {
        const NodePtr node = pickReference(
            [](const NodePtr& n) { return coreOf(n)->getState() != pxReferenceTypes::NotLoaded; });
        if (node == osg::NullFC)
            return;
        note("unload " + node->getName());
        // Unloading drops what was not saved: the person asked for it.
        discardBelow(node);
        objectOf(node).unload();
        EXPECT_EQ(node->getNChildren(), 0u) << context("an unloaded reference still shows content");
        EXPECT_EQ(coreOf(node)->getState(), unsigned(pxReferenceTypes::NotLoaded))
            << context("an unload left the reference loaded");
    }

    void load() {
        const NodePtr node = pickReference([](const NodePtr& n) { return !smartPathOf(n).empty(); });
        if (node == osg::NullFC)
            return;
        const ExtReferencePtr core = coreOf(node);
        const bool wasLoaded = core->getState() == pxReferenceTypes::Loaded;
        const bool changed = objectOf(node).isSelfOrSubReferenceChanged();
        const Parts shown = partsBelow(node);
        bool unreadable = false;
        const std::string file = smartPathOf(node);
        const Parts inFile = fileExists(file) ? partsInFile(file, &unreadable) : Parts();
        // A loaded copy (taken from a twin or the file around it) that nobody
        // edited may be brought up to what its file or a loaded twin shows now.
        const bool unchangedCopy =
            wasLoaded && !changed && !pxSmartFileRegistry::instance().isSmartFileLoaded(core);
        std::set<Parts> newer;
        if (unchangedCopy) {
            newer.insert(inFile);
            for (const NodePtr& n : references())
                if (n != node && smartPathOf(n) == file &&
                    pxSmartFileRegistry::instance().isSmartFileLoaded(coreOf(n)))
                    newer.insert(partsBelow(n));
        }
        note("load " + node->getName());
        objectOf(node).loadSmartReference();
        if (wasLoaded) {
            if (!unchangedCopy || !newer.count(partsBelow(node))) {
                EXPECT_EQ(join(partsBelow(node)), join(shown))
                    << context("loading a loaded reference changed it");
            }
            EXPECT_EQ(objectOf(node).isSelfOrSubReferenceChanged(), changed)
                << context("loading a loaded reference changed its changed mark");
            return;
        }
        if (fileExists(file) && !unreadable && !inFile.empty() && !leadsBackTo(node, file)) {
            EXPECT_EQ(core->getState(), unsigned(pxReferenceTypes::Loaded)) << context("a load failed");
            EXPECT_FALSE(partsBelow(node).empty()) << context("a loaded reference shows nothing");
        }
    }

    void reload() {
        const NodePtr node = pick(references());
        if (node == osg::NullFC)
            return;
        note("reload " + node->getName());
        // A reload drops the unsaved edits of a reference that has a file to
        // load from; one without keeps what it shows.
        if (fileExists(smartPathOf(node)))
            discardBelow(node);
        service->reloadSmartReferences({objectOf(node)});
        if (coreOf(node)->getState() == pxReferenceTypes::NotLoaded) {
            EXPECT_EQ(node->getNChildren(), 0u) << context("a reload left content on an unloaded reference");
        }
    }

    void share() {
        const NodePtr node = pickReference([](const NodePtr& n) { return fileExists(smartPathOf(n)); });
        if (node == osg::NullFC)
            return;
        const NodePtr copy = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        pxNodeUtils::setName(copy, "ref-" + std::to_string(++referenceCount), true, NodePtr());
        const FileReferencePtr smart = coreOf(copy)->getSmartFile();
        osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
        smart->setPath(smartPathOf(node));
        osg::endEditCP(smart, osg::FileReference::PathFieldMask);
        pxReferenceNode(copy).setState(pxReferenceTypes::NotLoaded);
        note("share " + node->getName() + " as " + copy->getName());
        objectOf(copy).loadSmartReference();
    }

    void sync() {
        std::map<std::string, std::vector<NodePtr>> byFile;
        for (const NodePtr& node : references())
            if (!smartPathOf(node).empty())
                byFile[smartPathOf(node)].push_back(node);
        std::vector<std::vector<NodePtr>> groups;
        for (const auto& entry : byFile)
            if (entry.second.size() > 1)
                groups.push_back(entry.second);
        if (groups.empty())
            return share();
        const std::vector<NodePtr> group = pick(groups);
        note("synchronize " + std::to_string(group.size()) + " references of " +
             shortName(smartPathOf(group[0])));
        // The copies become the master's: what they showed goes, also from
        // their shared file once one of them saves it.
        const Parts before = partsBelow(pxScenegraph::getRoot());
        referenceInterface()->synchronizeSmartReferences(group);
        for (const std::string& part : minus(before, partsBelow(pxScenegraph::getRoot())))
            wanted.erase(part);
    }

    void undoOrRedo(bool undo) {
        pxUndoStack& stack = pxUndoStack::get(0);
        if (undo ? !stack.canUndo() : !stack.canRedo())
            return;
        note(undo ? "undo" : "redo");
        const Parts before = partsBelow(pxScenegraph::getRoot());
        undo ? stack.undo() : stack.redo();
        // What an undo takes from the scene, the undo stack holds. A redo of a
        // creation inside a reference that was unloaded or loaded again since
        // adds nothing: the unload let go of it (see discardBelow), and the
        // reference shows its file's content only.
        for (const std::string& part : minus(before, partsBelow(pxScenegraph::getRoot())))
            heldByUndo.insert(part);
    }

    void saveProject() {
        note("save project");
        std::map<osg::UInt32, bool> changed;
        for (const NodePtr& node : references())
            changed[coreOf(node)->getId()] = objectOf(node).isChanged();
        pxReferenceInterface* lookup = referenceInterface();
        const NodePtr root = pxScenegraph::getRoot();
        lookup->detachSubReferences(root);
        const bool saved = pxFileIO::saveProject(QString::fromStdString(project));
        lookup->reattachSubReferences(root);
        EXPECT_TRUE(saved) << context("the project was not saved");
        // Taking the content out for the save and back is no edit: as the
        // host does, each reference unchanged before is unchanged after.
        for (const NodePtr& node : references())
            if (changed.count(coreOf(node)->getId()) && !changed[coreOf(node)->getId()])
                pxReferencePool::instance().resetChanged(coreOf(node));
        for (const NodePtr& node : references()) {
            if (changed.count(coreOf(node)->getId())) {
                EXPECT_EQ(objectOf(node).isChanged(), changed[coreOf(node)->getId()])
                    << context("saving the project changed a changed mark of " + node->getName());
            }
        }
    }

    void reopen() {
        // Steps that go on after the reopen (a repair) check against it.
        const Parts shownBefore = partsBelow(pxScenegraph::getRoot());
        closeProject();
        note("close and reopen");
        openProject(project);
        noteSuperseded(shownBefore);
    }

    // Saves the project and closes it. Closing drops what lies in no file:
    // the person did not save it.
    void closeProject() {
        saveProject();
        heldByUndo.clear();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
        const Parts stored = partsInFiles();
        for (const std::string& part : Parts(wanted))
            if (!stored.count(part))
                wanted.erase(part);
        lastWriter.clear();
    }

    // Opens a project as the host does: smart references loaded unless they
    // were stored as not loaded.
    void openProject(const std::string& file) {
        ASSERT_TRUE(pxFileIO::loadProject(QString::fromStdString(file))) << context("opening failed");
        ImportOptions options;
        options.loadSmartReferences = true;
        options.keepUnloaded = true;
        options.fileName = file;
        referenceInterface()->importReferences(pxScenegraph::getRoot(), options);
    }

    // The trace reads every file after every step, which creates and drops
    // containers: in a long run that can change what later sequences do, so
    // PX_SEQUENCE_TRACE_SEED limits it to the sequence of one seed.
    bool traced() const {
        if (!std::getenv("PX_SEQUENCE_TRACE"))
            return false;
        const char* only = std::getenv("PX_SEQUENCE_TRACE_SEED");
        return !only || std::strtoul(only, nullptr, 10) == seed;
    }

    void dump() {
        std::fprintf(stderr, "after %s\n", history.empty() ? "" : history.back().c_str());
        osg::traverse(pxScenegraph::getRoot(), [&](NodePtr& n) {
            int d = 0;
            for (NodePtr p = n->getParent(); p != osg::NullFC; p = p->getParent())
                ++d;
            const ExtReferencePtr c = coreOf(n);
            std::string extra;
            if (c != osg::NullFC && c->getSmartFile() != osg::NullFC)
                extra = " core=" + std::to_string(c->getId()) + " state=" + std::to_string(c->getState()) +
                        " pool=" + std::to_string(pxSmartFileRegistry::instance().isSmartFileLoaded(c)) +
                        " changed=" + std::to_string(objectOf(n).isChanged()) +
                        " file=" + shortName(smartPathOf(n)) +
                        " in=" + join(fileExists(smartPathOf(n)) ? partsInFile(smartPathOf(n)) : Parts());
            if (!isPart(n->getName()) && n->getName().find("-mesh") != std::string::npos)
                return osg::Action::Continue;
            std::fprintf(stderr, "%*s%s%s\n", 2 * d, "", n->getName().c_str(), extra.c_str());
            return osg::Action::Continue;
        });
    }

    // Export every smart reference, next to its source or into a folder of
    // its own: only the files of the scene's references are written, and
    // each holds what its reference shows.
    void exportAll() {
        const bool custom = chance(0.5);
        const QString folder = QDir(home()).filePath("exported");
        QDir().mkpath(folder);
        service->setExportLocation(custom ? pxReferenceTypes::CustomExportFolder
                                          : pxReferenceTypes::NextToSource);
        service->setCustomExportPath(folder);
        note(std::string("export ") + (custom ? "to exported/" : "next to the sources"));
        const std::map<std::string, QByteArray> before = filesOnDisk();
        std::map<std::string, Parts> nestedCopies;
        // An export is a save of each file: the copies of nested references'
        // content in the files it rewrites go as with any save.
        for (const NodePtr& node : references()) {
            const Parts copies = nestedCopiesIn(smartPathOf(node), node);
            if (!copies.empty())
                nestedCopies[smartPathOf(node)].insert(copies.begin(), copies.end());
        }
        referenceInterface()->exportSmartReferences(pxScenegraph::getRoot(), project.c_str());
        for (const auto& entry : nestedCopies) {
            const auto old = before.find(entry.first);
            if (old == before.end() || readFile(entry.first) != old->second)
                supersedeDroppedCopies(entry.first, entry.second);
        }
        std::map<std::string, std::vector<NodePtr>> owners;
        for (const NodePtr& node : references())
            if (!smartPathOf(node).empty())
                owners[smartPathOf(node)].push_back(node);
        for (const auto& entry : filesOnDisk()) {
            const auto old = before.find(entry.first);
            if (old != before.end() && old->second == entry.second)
                continue;
            const auto owner = owners.find(entry.first);
            EXPECT_NE(owner, owners.end())
                << context("the export wrote " + shortName(entry.first) + ", the file of no reference");
            if (owner == owners.end())
                continue;
            // Shared files: it holds what one of the references that use it shows.
            const Parts written = partsInFile(entry.first);
            NodePtr writer;
            for (const NodePtr& node : owner->second)
                if (partsBelow(node) == written)
                    writer = node;
            EXPECT_NE(writer, osg::NullFC) << context("the export wrote " + shortName(entry.first) + " as " +
                                                      join(written) + ", which no reference of it shows");
            if (writer != osg::NullFC)
                lastWriter[entry.first] = coreOf(writer)->getId();
        }
    }

    // The person deletes a smart file, or something damages it: what lay only
    // there is gone by the person's act; a reference that reads it now loads
    // nothing and says so.
    void damage() {
        const NodePtr node = pickReference([](const NodePtr& n) { return fileExists(smartPathOf(n)); });
        if (node == osg::NullFC)
            return;
        const std::string file = smartPathOf(node);
        const bool remove = chance(0.5);
        note((remove ? "delete " : "damage ") + shortName(file));
        const Parts inFile = partsInFile(file);
        if (remove) {
            ASSERT_TRUE(QFile::remove(QString::fromStdString(file)));
        } else {
            QFile out(QString::fromStdString(file));
            ASSERT_TRUE(out.open(QIODevice::ReadWrite));
            out.seek(out.size() / 2);
            out.write("damaged", 7);
            out.resize(out.size() / 2 + 7);
        }
        lastWriter.erase(file);
        if (remove)
            deleted.insert(file);
        // A copy in the file around a reference that is not shown is no keeper:
        // that file's next save writes the reference as it is, unloaded.
        const Parts shown = partsBelow(pxScenegraph::getRoot());
        for (const std::string& part : inFile)
            if (!shown.count(part))
                wanted.erase(part);
    }

    // The person closes the project, moves its whole folder elsewhere and
    // opens it from there: every file is found again through its relative
    // path, nested ones too, and the scene is what a plain reopen shows.
    void moveProject() {
        reopen();
        if (::testing::Test::HasFailure())
            return;
        const QString from = home();
        const std::set<std::string> stranded = strandedByMove(from);
        const std::vector<std::string> before = sceneSummary(stranded);
        closeProject();
        const QString to = QDir(dir.path()).filePath("p" + QString::number(++moveCount));
        note("move the project folder to " + shortName(to.toStdString()));
        // A reference that does not find its file again (see strandedByMove)
        // keeps the old path: the file it recorded there is gone, as if
        // deleted, and its save must not put another file in its place.
        for (const auto& entry : filesOnDisk())
            if (QString::fromStdString(entry.first).startsWith(from + "/"))
                deleted.insert(entry.first);
        ASSERT_TRUE(QDir().rename(from, to)) << context("the folder could not be moved");
        movePaths(from, to);
        project = QDir(to).filePath("project.xpb").toStdString();
        openProject(project);
        EXPECT_EQ(joinLines(sceneSummary(stranded)), joinLines(before))
            << context("the moved project does not show what it showed before the move");
    }

    // A second project in a folder of its own uses a smart file of the first:
    // nested references are found relative to the file that holds them, and
    // an edit saved through either project is what the other one shows.
    void reuseElsewhere() {
        const NodePtr node = pickReference([](const NodePtr& n) {
            bool unreadable = true;
            return fileExists(smartPathOf(n)) && !partsInFile(smartPathOf(n), &unreadable).empty() &&
                   !unreadable;
        });
        if (node == osg::NullFC)
            return;
        const std::string file = smartPathOf(node);
        closeProject();
        const std::string second =
            QDir(dir.path()).filePath(QFileInfo(home()).fileName() + "-second/project.xpb").toStdString();
        note("use " + shortName(file) + " from " + shortName(second));
        const std::map<std::string, QByteArray> before = filesOnDisk();
        if (fileExists(second)) {
            openProject(second);
            // Edits saved through the first project since.
            for (const NodePtr& n : references())
                if (depthOf(n) == 0 && coreOf(n)->getState() == pxReferenceTypes::Loaded &&
                    fileExists(smartPathOf(n))) {
                    EXPECT_EQ(join(ownPartsBelow(n)), join(ownPartsInFile(smartPathOf(n))))
                        << context("the second project's " + n->getName() + " does not show its file " +
                                   shortName(smartPathOf(n)));
                }
        } else {
            QDir().mkpath(QFileInfo(QString::fromStdString(second)).path());
        }
        const NodePtr user = pxTypeConverter::convertNode(service->createSmartReference(pxdNode()));
        pxNodeUtils::setName(user, "ref-" + std::to_string(++referenceCount), true, NodePtr());
        const FileReferencePtr smart = coreOf(user)->getSmartFile();
        osg::beginEditCP(smart, osg::FileReference::PathFieldMask);
        smart->setPath(file);
        osg::endEditCP(smart, osg::FileReference::PathFieldMask);
        pxReferenceNode(user).setState(pxReferenceTypes::NotLoaded);
        objectOf(user).loadSmartReference();
        if (!leadsBackTo(user, file)) {
            EXPECT_EQ(coreOf(user)->getState(), unsigned(pxReferenceTypes::Loaded))
                << context("the second project could not load " + shortName(file));
        }
        expectNestedFilesFound(user);
        std::string added;
        if (coreOf(user)->getState() == pxReferenceTypes::Loaded) {
            addPart(user);
            added = "part-" + std::to_string(partCount);
            note("edit " + user->getName() + " in the second project and save it");
            const Parts nestedCopies = nestedCopiesIn(file, user);
            EXPECT_TRUE(pxReferenceNode(user).saveSmartReference())
                << context("a save through the second project was refused");
            supersedeDroppedCopies(file, nestedCopies);
            EXPECT_EQ(join(partsInFile(file)), join(partsBelow(user)))
                << context("the file saved through the second project does not hold what it shows");
        }
        const NodePtr root = pxScenegraph::getRoot();
        referenceInterface()->detachSubReferences(root);
        EXPECT_TRUE(pxFileIO::saveProject(QString::fromStdString(second)))
            << context("the second project was not saved");
        referenceInterface()->reattachSubReferences(root);
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
        // The second project wrote itself and the file it saved, nothing else.
        const auto clean = [](const std::string& p) {
            return QDir::cleanPath(QString::fromStdString(p)).toStdString();
        };
        for (const auto& entry : filesOnDisk()) {
            const auto old = before.find(entry.first);
            const bool own = clean(entry.first) == clean(second) || clean(entry.first) == clean(file);
            if (!own && (old == before.end() || old->second != entry.second))
                ADD_FAILURE() << context("the second project wrote " + shortName(entry.first) + " (" + file +
                                         ")");
        }
        note("open the first project again");
        openProject(project);
        if (added.empty())
            return;
        for (const NodePtr& n : references())
            if (smartPathOf(n) == file && coreOf(n)->getState() == pxReferenceTypes::Loaded) {
                EXPECT_TRUE(partsBelow(n).count(added))
                    << context(n->getName() + " does not show " + added + ", saved into " + shortName(file) +
                               " through the second project");
            }
    }

    // A smart file is moved into a search folder; pxhost repair finds it
    // there, writes each repaired path where it is stored and nothing else,
    // and the reopened project finds every file.
    void repair() {
        reopen();
        if (::testing::Test::HasFailure())
            return;
        // A reference kept in a file that cannot be read (damaged) cannot
        // have its repaired path written there without writing over that
        // file: the repair says so and fails, which is no fault of it.
        const NodePtr node = pickReference([](const NodePtr& n) {
            if (!fileExists(smartPathOf(n)))
                return false;
            for (NodePtr up = n->getParent(); up != osg::NullFC; up = up->getParent())
                if (!smartPathOf(up).empty()) {
                    bool unreadable = false;
                    if (fileExists(smartPathOf(up)))
                        partsInFile(smartPathOf(up), &unreadable);
                    return !unreadable;
                }
            return true;
        });
        if (node == osg::NullFC)
            return;
        const std::string file = smartPathOf(node);
        closeProject();
        const QString library =
            chance(0.5) ? QDir(home()).filePath("library") : QDir(dir.path()).filePath("shelf");
        QDir().mkpath(library);
        const QString target = QDir(library).filePath(QFileInfo(QString::fromStdString(file)).fileName());
        // A file of that name lies there already (the file itself, or an
        // export's of the same name): nothing to move.
        if (QFileInfo::exists(target)) {
            openProject(project);
            return;
        }
        note("move " + shortName(file) + " to " + shortName(target.toStdString()) + " and repair");
        ASSERT_TRUE(QDir().rename(QString::fromStdString(file), target))
            << context("the file could not be moved");
        movePaths(QString::fromStdString(file), target);
        // A reference the repair cannot reach (inside the file of one that is
        // not loaded) keeps the old path, where the file is gone.
        deleted.insert(file);
        std::map<std::string, Parts> partsBefore;
        const std::map<std::string, QByteArray> before = filesOnDisk();
        std::map<std::string, std::map<std::string, std::string>> storedBefore;
        for (const auto& entry : before) {
            partsBefore[entry.first] = partsInFile(entry.first);
            storedBefore[entry.first] = storedSmartPaths(entry.first);
        }

        const QString program = QDir(QStringLiteral(PX_PLUGIN_DIR "/../bin")).absoluteFilePath("pxhost");
        ASSERT_TRUE(QFileInfo(program).isExecutable()) << context(program.toStdString() + " is not built");
        QProcess process;
        // The program's own settings go to a folder of this test's, not the user's.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", programHome.path());
        environment.insert("XDG_CONFIG_HOME", programHome.filePath(".config"));
        environment.insert("XDG_CACHE_HOME", programHome.filePath(".cache"));
        environment.insert("XDG_DATA_HOME", programHome.filePath(".local/share"));
        process.setProcessEnvironment(environment);
        process.start(program, {"repair", "--search", library, "--json", QString::fromStdString(project)});
        const bool finished = process.waitForFinished(120000);
        const QByteArray out = process.readAllStandardOutput();
        const std::string said = out.toStdString() + process.readAllStandardError().toStdString();
        ASSERT_TRUE(finished && process.exitStatus() == QProcess::NormalExit)
            << context("pxhost repair did not end: " + said);
        const QJsonObject answer = QJsonDocument::fromJson(out).object();
        EXPECT_EQ(process.exitCode(), answer.value("exitCode").toInt(-1))
            << context("pxhost repair: " + said);
        // A holding file that cannot be read (damaged) is not written over,
        // nor a file around it, which would carry its repaired paths as a
        // copy: the repair names each and ends with 3, and writes the rest.
        std::set<std::string> notWritten;
        for (const QJsonValue& value : answer.value("notWritten").toArray()) {
            const std::string notWrittenFile =
                QDir::cleanPath(value.toObject().value("file").toString()).toStdString();
            const QString why = value.toObject().value("reason").toString();
            notWritten.insert(notWrittenFile);
            bool unreadable = false;
            if (before.count(notWrittenFile))
                partsInFile(notWrittenFile, &unreadable);
            EXPECT_TRUE(unreadable || why.contains("which could not be written"))
                << context("pxhost repair did not write " + shortName(notWrittenFile) + ": " + said);
        }
        EXPECT_LE(process.exitCode(), notWritten.empty() ? 2 : 3) << context("pxhost repair failed: " + said);
        if (!notWritten.empty()) {
            EXPECT_EQ(process.exitCode(), 3) << context("pxhost repair left files and ended well: " + said);
        }

        bool found = false;
        for (const QJsonValue& value : answer.value("repaired").toArray()) {
            const QJsonObject entry = value.toObject();
            const QString path = QDir::cleanPath(entry.value("path").toString());
            // The previous path is the one the holding file said, which is
            // where the file was last found only when that file was saved
            // since (a project moved with it unsaved still says the old
            // folder).
            const auto holding = storedBefore.find(entry.value("storedIn").toString().toStdString());
            const auto saidPath = holding == storedBefore.end()
                                      ? std::map<std::string, std::string>::const_iterator()
                                      : holding->second.find(entry.value("name").toString().toStdString());
            const bool previousAsStored =
                holding != storedBefore.end() && saidPath != holding->second.end() &&
                entry.value("previousPath").toString() == QString::fromStdString(saidPath->second);
            found = found || (previousAsStored &&
                              QFileInfo(QString::fromStdString(saidPath->second)).fileName() ==
                                  QFileInfo(QString::fromStdString(file)).fileName() &&
                              path == QDir::cleanPath(target));
            // The new relative path leads from the file that holds it to the file.
            const QString holder = QFileInfo(entry.value("storedIn").toString()).path();
            EXPECT_EQ(QDir::cleanPath(QDir(holder).filePath(entry.value("relativePath").toString())), path)
                << context("a repaired relative path does not lead to the file: " + said);
        }
        EXPECT_TRUE(found) << context("pxhost repair did not repair " + shortName(file) + ": " + said);
        QStringList written;
        for (const QJsonValue& value : answer.value("written").toArray())
            written << QDir::cleanPath(value.toString());
        for (const auto& entry : filesOnDisk()) {
            const auto old = before.find(entry.first);
            if (old != before.end() && old->second == entry.second)
                continue;
            EXPECT_TRUE(written.contains(QDir::cleanPath(QString::fromStdString(entry.first))))
                << context("pxhost repair wrote " + shortName(entry.first) + " and did not say so: " + said);
            // A file rewritten with a nested reference's own content in
            // place of the copy it held loses nothing wanted that lies in no
            // other file (a copy around a reference the person unloaded is
            // no keeper, nor one whose place a load of that reference's own
            // file took: the rewrite is the next save of that outer file).
            if (old != before.end()) {
                const Parts stored = partsInFiles();
                for (const std::string& part : minus(partsBefore[entry.first], partsInFile(entry.first)))
                    EXPECT_TRUE(stored.count(part) || !wanted.count(part) || superseded.count(part))
                        << context("pxhost repair dropped " + part + " from " + shortName(entry.first) +
                                   ", and no file holds it");
            }
        }
        openProject(project);
        const QString name = QFileInfo(QString::fromStdString(file)).fileName();
        auto heldInNotWritten = [&](const NodePtr& n) {
            for (NodePtr up = n->getParent(); up != osg::NullFC; up = up->getParent())
                if (!smartPathOf(up).empty())
                    return notWritten.count(QDir::cleanPath(QString::fromStdString(smartPathOf(up)))
                                                .toStdString()) > 0;
            return false;
        };
        for (const NodePtr& n : references())
            if (QFileInfo(QString::fromStdString(smartPathOf(n))).fileName() == name && !heldInNotWritten(n)) {
                EXPECT_EQ(QDir::cleanPath(QString::fromStdString(smartPathOf(n))).toStdString(),
                          QDir::cleanPath(target).toStdString())
                    << context("after the repair " + n->getName() + " does not find " + name.toStdString());
            }
    }

    // Each nested reference below top whose relative path, taken from the
    // file that holds it, leads to a file is found there.
    void expectNestedFilesFound(const NodePtr& top) {
        osg::traverse(top, [&](NodePtr& n) {
            const ExtReferencePtr core = coreOf(n);
            if (n == top || core == osg::NullFC || core->getSmartFile() == osg::NullFC)
                return osg::Action::Continue;
            NodePtr holder = n->getParent();
            while (holder != osg::NullFC && smartPathOf(holder).empty())
                holder = holder->getParent();
            const QString relative = QString::fromStdString(core->getSmartFile()->getRelativePath());
            if (holder == osg::NullFC || relative.isEmpty())
                return osg::Action::Continue;
            const QString expected = QDir::cleanPath(
                QDir(QFileInfo(QString::fromStdString(smartPathOf(holder))).path()).filePath(relative));
            if (QFileInfo(expected).isFile()) {
                EXPECT_EQ(QDir::cleanPath(QString::fromStdString(smartPathOf(n))), expected)
                    << context(n->getName() + " is not found relative to the file that holds it");
            }
            return osg::Action::Continue;
        });
    }

    // The references, by name, that a move of the folder from leaves without
    // their file: one stored in a file outside the folder that points into it
    // keeps a relative path into where the folder was, so only a file lying
    // right next to the project is found again (by its name). A reference
    // stored in the project or in a file that moves along keeps its way.
    std::set<std::string> strandedByMove(const QString& from) const {
        const auto inFolder = [&from](const std::string& path) {
            return QString::fromStdString(path).startsWith(from + "/");
        };
        std::set<osg::UInt32> stranded;
        for (const NodePtr& node : references()) {
            const std::string file = smartPathOf(node);
            if (!fileExists(file) || !inFolder(file) ||
                QFileInfo(QString::fromStdString(file)).path() == from)
                continue;
            NodePtr holder = node->getParent();
            while (holder != osg::NullFC &&
                   (coreOf(holder) == osg::NullFC || !fileExists(smartPathOf(holder)) ||
                    stranded.count(holder->getId())))
                holder = holder->getParent();
            if (holder != osg::NullFC && !inFolder(smartPathOf(holder)))
                stranded.insert(node->getId());
        }
        std::set<std::string> names;
        for (const NodePtr& node : references())
            if (stranded.count(node->getId()))
                names.insert(node->getName());
        return names;
    }

    // Each reference with its file relative to the project's folder, its
    // state and what it shows; a missing file by its name only, as it keeps
    // the path it had. What a stranded reference shows after the move is the
    // copy that the file around it recorded when it was last saved, not what
    // its own file held since: its content is left out, around it too.
    std::vector<std::string> sceneSummary(const std::set<std::string>& stranded = {}) const {
        std::vector<std::string> lines;
        for (const NodePtr& node : references()) {
            const QString path = QString::fromStdString(smartPathOf(node));
            const std::string where = fileExists(smartPathOf(node)) && !stranded.count(node->getName())
                                          ? QDir(home()).relativeFilePath(path).toStdString()
                                          : "missing " + QFileInfo(path).fileName().toStdString();
            Parts shown;
            osg::traverse(node, [&](NodePtr& n) {
                if (coreOf(n) != osg::NullFC && stranded.count(n->getName()))
                    return osg::Action::Skip;
                if (isPart(n->getName()))
                    shown.insert(n->getName());
                return osg::Action::Continue;
            });
            // Its state, too, is what the file around it recorded.
            const std::string state = stranded.count(node->getName())
                                          ? "stranded"
                                          : "state " + std::to_string(coreOf(node)->getState());
            lines.push_back(node->getName() + " " + where + " " + state + " " + join(shown));
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    static std::string joinLines(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += "\n  " + line;
        return text;
    }

    // The parts below start that lie in no reference inside it.
    static Parts ownPartsBelow(const NodePtr& start) {
        Parts parts;
        if (start == osg::NullFC)
            return parts;
        osg::traverse(start, [&](NodePtr& n) {
            if (n != start && coreOf(n) != osg::NullFC)
                return osg::Action::Skip;
            if (isPart(n->getName()))
                parts.insert(n->getName());
            return osg::Action::Continue;
        });
        return parts;
    }

    static Parts ownPartsInFile(const std::string& path) {
        pxFastGeometryLoader loader;
        loader.setShowProgress(false);
        loader.setAddFileInfo(false);
        loader.setMaterialPoolHandling(pxFastGeometryLoader::KeepOutOfMaterialPool);
        const NodePtr top = loader.load(path);
        Parts parts;
        if (top != osg::NullFC)
            for (const NodePtr& child : top->children()) {
                const Parts inChild = coreOf(child) != osg::NullFC ? Parts() : ownPartsBelow(child);
                parts.insert(inChild.begin(), inChild.end());
            }
        return parts;
    }

    // The model's paths after a file or a folder moved.
    void movePaths(const QString& from, const QString& to) {
        const auto moved = [&](const std::string& path) {
            const QString p = QString::fromStdString(path);
            if (p == from)
                return to.toStdString();
            if (p.startsWith(from + "/"))
                return (to + p.mid(from.size())).toStdString();
            return path;
        };
        std::map<std::string, osg::UInt32> writers;
        for (const auto& entry : lastWriter)
            writers[moved(entry.first)] = entry.second;
        lastWriter = writers;
        // A deleted file did not move with the folder: a reference to it finds
        // nothing at either place and keeps the path it had, so the loss stays
        // recorded under that path.
    }

    QString home() const { return QFileInfo(QString::fromStdString(project)).path(); }

    // Whether loading node from file would load inside content of that file
    // (a reference around it uses it, or the file holds a reference to
    // itself): the module leaves such a repeat unloaded. File names are
    // unique here, so the name stands for the file.
    static bool leadsBackTo(const NodePtr& node, const std::string& file) {
        const QString name = QFileInfo(QString::fromStdString(file)).fileName();
        const auto sameFile = [&name](const std::string& path) {
            return !path.empty() && QFileInfo(QString::fromStdString(path)).fileName() == name;
        };
        for (NodePtr up = node->getParent(); up != osg::NullFC; up = up->getParent())
            if (sameFile(smartPathOf(up)))
                return true;
        pxFastGeometryLoader loader;
        loader.setShowProgress(false);
        loader.setAddFileInfo(false);
        loader.setMaterialPoolHandling(pxFastGeometryLoader::KeepOutOfMaterialPool);
        bool found = false;
        osg::traverse(loader.load(file), [&](NodePtr& n) {
            found = found || sameFile(smartPathOf(n));
            return osg::Action::Continue;
        });
        return found;
    }

    std::map<std::string, QByteArray> filesOnDisk() const {
        std::map<std::string, QByteArray> files;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const std::string path = it.next().toStdString();
            files[path] = readFile(path);
        }
        return files;
    }

    // --- checks after every step -------------------------------------------

    void checkEverything() {
        if (::testing::Test::HasFailure()) {
            failed = true;
            return;
        }
        const Parts lost = minus(minus(minus(wanted, partsEverywhere()), heldByUndo), superseded);
        EXPECT_TRUE(lost.empty()) << context("content is in neither the scene nor a file: " + join(lost));

        pxReferencePool& pool = pxReferencePool::instance();
        const QList<ExtReferencePtr> known = pool.getExtReferences();
        for (const NodePtr& node : references()) {
            const ExtReferencePtr core = coreOf(node);
            // One whose file is there but cannot be read keeps the copy that
            // came with the file around it: that file's next save would lose it.
            std::string reason;
            const bool unreadable =
                pxReferenceLoadProblems::get(core, reason) == pxReferenceTypes::UnreadableFile;
            if (core->getState() == pxReferenceTypes::NotLoaded && !unreadable) {
                EXPECT_EQ(node->getNChildren(), 0u)
                    << context(node->getName() + " is unloaded but shows content");
            }
            if (pxSmartFileRegistry::instance().isSmartFileLoaded(core)) {
                EXPECT_EQ(core->getState(), unsigned(pxReferenceTypes::Loaded))
                    << context(node->getName() + " holds its file's content but is not loaded");
            }
            EXPECT_TRUE(known.contains(core)) << context(node->getName() + " is unknown to the pool");
            checkEachPartOnce(node);
        }
        checkEachPartOnce(pxScenegraph::getRoot());
        if (::testing::Test::HasFailure())
            failed = true;
    }

    // Within one reference's own content (nested references aside) a part shows once.
    void checkEachPartOnce(const NodePtr& start) {
        std::map<std::string, int> seen;
        osg::traverse(start, [&](NodePtr& n) {
            if (n != start && coreOf(n) != osg::NullFC)
                return osg::Action::Skip;
            if (isPart(n->getName()))
                ++seen[n->getName()];
            return osg::Action::Continue;
        });
        for (const auto& entry : seen)
            EXPECT_EQ(entry.second, 1)
                << context(entry.first + " shows more than once in " + start->getName());
    }

    // --- helpers ----------------------------------------------------------

    std::vector<NodePtr> references() const {
        std::vector<NodePtr> found;
        osg::traverse(pxScenegraph::getRoot(), [&](NodePtr& n) {
            const ExtReferencePtr core = coreOf(n);
            if (core != osg::NullFC && core->getSmartFile() != osg::NullFC)
                found.push_back(n);
            return osg::Action::Continue;
        });
        return found;
    }

    NodePtr pickReference(const std::function<bool(const NodePtr&)>& fits) {
        std::vector<NodePtr> candidates;
        for (const NodePtr& node : references())
            if (fits(node))
                candidates.push_back(node);
        return candidates.empty() ? NodePtr() : pick(candidates);
    }

    template <typename T> T pick(const std::vector<T>& items) {
        if (items.empty())
            return T();
        return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
    }

    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    // Edits go to references that no other node shares: the host keeps the
    // nodes of one core alike, which an edit of one of them here would not.
    static bool unshared(const NodePtr& node) { return coreOf(node)->getNParents() == 1; }

    static int depthOf(NodePtr node) {
        int depth = 0;
        for (node = node->getParent(); node != osg::NullFC; node = node->getParent())
            depth += coreOf(node) != osg::NullFC ? 1 : 0;
        return depth;
    }

    std::string newFileName() {
        const char* suffix = chance(0.7) ? ".xpb" : ".osb";
        const std::string name =
            (chance(0.3) ? "sub/" : "") + std::string("f") + std::to_string(++fileCount) + suffix;
        return QDir(home()).filePath(QString::fromStdString(name)).toStdString();
    }

    static std::string suffixOf(const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).suffix().toStdString();
    }

    std::string shortName(const std::string& path) const {
        return QDir(dir.path()).relativeFilePath(QString::fromStdString(path)).toStdString();
    }

    void addPart(const NodePtr& holder) {
        const std::string name = "part-" + std::to_string(++partCount);
        addContent(holder, name);
        wanted.insert(name);
    }

    // The person lets go of what is shown below node (and every clone of it:
    // they share the reference) and lies in no own file of it or of a
    // reference inside it: a copy in an outer file goes with that file's
    // next save.
    void discardBelow(const NodePtr& node) {
        Parts stored;
        osg::traverse(node, [&](NodePtr& n) {
            const std::string own = smartPathOf(n);
            if (fileExists(own)) {
                const Parts inFile = partsInFile(own);
                stored.insert(inFile.begin(), inFile.end());
            }
            return osg::Action::Continue;
        });
        const std::vector<NodePtr> users = coreOf(node)->getParents();
        const std::set<NodePtr> clones(users.begin(), users.end());
        Parts elsewhere;
        Parts below;
        osg::traverse(pxScenegraph::getRoot(), [&](NodePtr& n) {
            if (clones.count(n)) {
                const Parts inClone = partsBelow(n);
                below.insert(inClone.begin(), inClone.end());
                return osg::Action::Skip;
            }
            if (isPart(n->getName()))
                elsewhere.insert(n->getName());
            return osg::Action::Continue;
        });
        for (const std::string& part : below)
            if (!stored.count(part) && !elsewhere.count(part))
                wanted.erase(part);
    }

    Parts partsInFiles() const {
        Parts parts;
        QDirIterator it(dir.path(), {"*.xpb", "*.osb"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const Parts inFile = partsInFile(it.next().toStdString());
            parts.insert(inFile.begin(), inFile.end());
        }
        return parts;
    }

    Parts partsEverywhere() const {
        Parts parts = partsInFiles();
        const Parts shown = partsBelow(pxScenegraph::getRoot());
        parts.insert(shown.begin(), shown.end());
        return parts;
    }

    static QByteArray readFile(const std::string& path) {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void note(const std::string& what) { history.push_back(what); }

    std::string context(const std::string& what) const {
        std::ostringstream text;
        text << what << "\n  seed " << seed << ", step " << history.size() << "; the steps so far:";
        for (std::size_t i = 0; i < history.size(); ++i)
            text << "\n  " << i + 1 << ". " << history[i];
        return text.str();
    }

    QTemporaryDir dir;
    QTemporaryDir programHome;
    std::mt19937 rng;
    unsigned seed;
    int steps;
    pxReferenceService* service = nullptr;
    std::string project;
    Parts wanted;
    Parts heldByUndo;
    Parts superseded;
    std::map<std::string, osg::UInt32> lastWriter;
    // Paths whose file was there and is gone (deleted, or moved away with
    // the project folder).
    std::set<std::string> deleted;
    std::vector<std::string> history;
    int partCount = 0;
    int referenceCount = 0;
    int fileCount = 0;
    int moveCount = 0;
    bool failed = false;
};

// Sequences whose checks once expected what no file could say, played in
// every test run.
TEST(SequenceTest, SequencesThatOnceExpectedTooMuch) {
    // 277: a reference kept in a file outside the project, pointing into the
    // project's folder, was expected to be found after the folder moved.
    // 17: a repair was expected to name, as the previous path, where the
    // file was last found rather than what its unsaved holding file said.
    // 62: an edit of a nested reference, saved only as the copy inside the
    // file around it and then let go of by an unload, was expected to
    // survive that outer file's next save.
    // 907, 759: the same for an edit let go of by closing the project, whose
    // outer file was then saved through a second project (907) or rewritten
    // by a repair (759).
    // 403: a reference stranded by a move of the project folder was expected
    // to save over its old path, where its file was and is no more.
    // 759 also: a stranded reference was expected to show what its own file
    // held, rather than the copy the file around it recorded.
    // 942, 519: as 759, but the copy was taken over by the reopen that the
    // repair starts with, which the check inside the repair did not know yet.
    // 800: as 403, for a path that a repair moved the file away from.
    // 561, 1741: as 62, for the rewrite of the file around by an export.
    // 1570: a repair was expected to write a repaired path into a damaged
    // file, which it cannot do without writing over that file.
    // 2096: as 759, for the state of a stranded reference.
    // 2298: the load of a loaded, unedited copy was expected to leave it
    // showing an older version of its file.
    for (const auto& seed : {std::make_pair(277u, 46), std::make_pair(17u, 60), std::make_pair(62u, 54),
                             std::make_pair(907u, 60), std::make_pair(759u, 60), std::make_pair(403u, 60),
                             std::make_pair(942u, 60), std::make_pair(519u, 60), std::make_pair(800u, 60),
                             std::make_pair(561u, 60), std::make_pair(1741u, 60), std::make_pair(1570u, 60),
                             std::make_pair(2096u, 60), std::make_pair(2298u, 60)}) {
        SCOPED_TRACE("seed " + std::to_string(seed.first));
        Sequence(seed.first, seed.second).run();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
}

// A few sequences of a fixed seed in every test run; a long run takes the
// number of sequences and the first seed from the environment.
TEST(SequenceTest, WhatAPersonMadeStaysInTheSceneOrInAFile) {
    const int cycles = fromEnvironment("PX_SEQUENCE_CYCLES", 6);
    const int firstSeed = fromEnvironment("PX_SEQUENCE_SEED", 1);
    const int steps = fromEnvironment("PX_SEQUENCE_STEPS", 60);
    for (int cycle = 0; cycle < cycles && !::testing::Test::HasFailure(); ++cycle) {
        SCOPED_TRACE("sequence " + std::to_string(cycle));
        Sequence(unsigned(firstSeed + cycle), steps).run();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
}

// Sequences that once lost content, played in every test run.
TEST(SequenceTest, SequencesThatOnceLostContent) {
    // 59: an edited nested copy was read over, and its mark reset, when a
    // second node loaded the outer file from its loaded twin.
    // 996: a nested reference kept unloaded with a copy, whose file was then
    // deleted, showed that copy while unloaded once the project was opened.
    // 1745: the undo of a creation inside a reference whose core a
    // synchronisation had shared left the new reference in the other node,
    // and the save wrote what one of the two showed.
    // 2992: a repair stopped at a damaged holding file and left every other
    // repaired path unwritten.
    for (const auto& seed : {std::make_pair(59u, 40), std::make_pair(996u, 60), std::make_pair(1745u, 60),
                             std::make_pair(2992u, 60)}) {
        SCOPED_TRACE("seed " + std::to_string(seed.first));
        Sequence(seed.first, seed.second).run();
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }
}

} // namespace
