#include "files/pxReferenceLoadGuard.h"

#include <QFile>
#include <algorithm>
#include <sys/stat.h>
#include <vector>

#include "Scene/pxSceneDataManager.h"
#include "Scene/pxScenegraph.h"
#include "files/pxReferenceNode.h"
#include "model/pxReferenceLog.h"
#include "pool/pxReferenceLoadProblems.h"

namespace {

pxReferenceLoadPass*& currentPass() {
    static pxReferenceLoadPass* pass = nullptr;
    return pass;
}

// The file path names, links followed, as its device and inode: one stat,
// where resolving the name costs a look at every folder on the way. Empty
// when nothing is there.
QString fileKeyOf(std::string const& path) {
    if (path.empty())
        return QString();
    // The name goes to the file system as Qt would pass it; a plain ASCII
    // name is the same bytes either way.
    const bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return (c & 0x80) == 0; });
    const QByteArray encoded =
        ascii ? QByteArray() : QFile::encodeName(QString::fromUtf8(path.data(), int(path.size())));
    struct stat info {};
    if (::stat(ascii ? path.c_str() : encoded.constData(), &info) != 0)
        return QString();
    return QString::number(qulonglong(info.st_dev)) + QLatin1Char(':') +
           QString::number(qulonglong(info.st_ino));
}

// Two texts name the same file when they are equal or lead, links followed,
// to one existing file (a link to the project is the project).
bool sameFile(std::string const& a, std::string const& b) {
    if (a == b)
        return true;
    if (a.empty() || b.empty())
        return false;
    if (pxReferenceLoadPass* pass = pxReferenceLoadPass::current()) {
        const QString& ka = pass->fileKey(a);
        return !ka.isEmpty() && ka == pass->fileKey(b);
    }
    const QString ka = fileKeyOf(a);
    return !ka.isEmpty() && ka == fileKeyOf(b);
}

std::string smartPathOf(osg::Node* node) {
    osg::NodeCore* core = node->coreRaw();
    if (!core || !core->getType().isDerivedFrom(ExtReference::getClassType()))
        return std::string();
    const FileReferencePtr smart = static_cast<ExtReference*>(core)->getSmartFile();
    return smart != osg::NullFC ? smart->getPath() : std::string();
}

std::string fileName(std::string const& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The files from the one that already holds user down to path ("a.xpb ->
// b.xpb -> a.xpb"), or empty when no file around user is path's file.
std::string chainAround(NodePtr const& user, std::string const& path) {
    std::vector<std::string> between; // files of the references around user, innermost first
    osg::Node* top = user.get();
    for (osg::Node* n = user->parentRaw(); n; n = n->parentRaw()) {
        top = n;
        const std::string around = smartPathOf(n);
        if (around.empty())
            continue;
        if (sameFile(around, path)) {
            between.push_back(around);
            break;
        }
        between.push_back(around);
    }
    bool closed = !between.empty() && sameFile(between.back(), path);
    if (!closed) {
        // The scene itself is the project file's content.
        const NodePtr root = pxScenegraph::getRoot();
        pxSceneData* scene = pxSceneDataManager::getSceneData(0);
        const std::string project = scene ? scene->getCurrentFile() : std::string();
        if (root == osg::NullFC || top != root.get() || project.empty() || !sameFile(project, path))
            return std::string();
        between.push_back(project);
    }
    std::string chain;
    for (auto it = between.rbegin(); it != between.rend(); ++it)
        chain += fileName(*it) + " -> ";
    return chain + fileName(path);
}

} // namespace

namespace {

// The chain around the first node that uses core and lies inside content of
// core's own file; empty when none does. Every node that uses the core shows
// its content, so none may lie in it.
std::string chainOf(ExtReferencePtr const& core) {
    const FileReferencePtr smart = core->getSmartFile();
    if (smart == osg::NullFC || smart->getPath().empty())
        return std::string();
    for (const NodePtr& user : core->getParents()) {
        std::string chain = chainAround(user, smart->getPath());
        if (!chain.empty())
            return chain;
    }
    return std::string();
}

} // namespace

bool pxReferenceLoadGuard::isRepeat(ExtReferencePtr const& core) {
    return core != osg::NullFC && !chainOf(core).empty();
}

namespace {

// Leaves the repeat unloaded and empty, records the chain and says it (once
// in a pass).
void cut(NodePtr const& node, pxReferenceNode& reference, std::string const& chain) {
    pxReferenceLoadProblems::setCycle(reference.getCore(), chain);
    reference.removeContent();
    reference.setState(pxReferenceTypes::NotLoaded);
    pxReferenceLoadPass* pass = pxReferenceLoadPass::current();
    if (!pass || pass->firstReport(chain))
        referenceLog(QString("Reference cycle: %1; the repeat \"%2\" is left unloaded.")
                         .arg(QString::fromStdString(chain), QString::fromStdString(node->getName())),
                     Warning);
}

} // namespace

bool pxReferenceLoadGuard::admit(NodePtr const& node) {
    pxReferenceNode reference(node);
    if (!reference.isValid())
        return true;
    const ExtReferencePtr core = reference.getCore();
    pxReferenceLoadProblems::clear(core);
    pxReferenceLoadPass* pass = pxReferenceLoadPass::current();
    if (pass && pass->isAdmitted(core->getId()))
        return true;
    const std::string chain = chainOf(core);
    if (chain.empty())
        return true;
    cut(node, reference, chain);
    return false;
}

bool pxReferenceLoadGuard::admit(NodePtr const& node, std::string const& chainAroundNode) {
    pxReferenceNode reference(node);
    if (!reference.isValid())
        return true;
    const ExtReferencePtr core = reference.getCore();
    pxReferenceLoadProblems::clear(core);
    std::string chain = chainAroundNode;
    const FileReferencePtr smart = core->getSmartFile();
    if (chain.empty() && smart != osg::NullFC && !smart->getPath().empty() && core->getNParents() > 1) {
        for (const NodePtr& user : core->getParents()) {
            if (user != node)
                chain = chainAround(user, smart->getPath());
            if (!chain.empty())
                break;
        }
    }
    if (chain.empty()) {
        if (pxReferenceLoadPass* pass = pxReferenceLoadPass::current())
            pass->markAdmitted(core->getId());
        return true;
    }
    cut(node, reference, chain);
    return false;
}

pxReferenceFilesAround::pxReferenceFilesAround(NodePtr const& start) {
    if (start == osg::NullFC)
        return;
    std::vector<std::pair<std::string, osg::UInt32>> above; // innermost first
    osg::Node* top = start.get();
    for (osg::Node* n = start->parentRaw(); n; n = n->parentRaw()) {
        top = n;
        const std::string path = smartPathOf(n);
        if (!path.empty())
            above.emplace_back(path, n->getId());
    }
    // The scene itself is the project file's content.
    const NodePtr root = pxScenegraph::getRoot();
    pxSceneData* scene = pxSceneDataManager::getSceneData(0);
    const std::string project = scene ? scene->getCurrentFile() : std::string();
    if (root != osg::NullFC && top == root.get() && !project.empty())
        push(project, 0);
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        push(it->first, it->second);
}

QString pxReferenceFilesAround::keyOf(std::string const& path) {
    // A pass keeps every path's key already: no second table of them.
    pxReferenceLoadPass* pass = pxReferenceLoadPass::current();
    auto known = pass ? keys.end() : keys.find(path);
    if (known == keys.end()) {
        QString key = pass ? pass->fileKey(path) : fileKeyOf(path);
        if (key.isEmpty())
            key = QStringLiteral("\n") + QString::fromUtf8(path.data(), int(path.size()));
        if (pass)
            return key;
        known = keys.emplace(path, key).first;
    }
    return known->second;
}

void pxReferenceFilesAround::push(std::string const& path, osg::UInt32 node) {
    const QString key = keyOf(path);
    at[key].push_back(files.size());
    files.push_back(File{path, key, node});
}

void pxReferenceFilesAround::enter(NodePtr const& node) {
    const std::string path = smartPathOf(node.get());
    if (!path.empty())
        push(path, node->getId());
}

void pxReferenceFilesAround::leave(NodePtr const& node) {
    if (files.empty() || files.back().node != node->getId() || node->getId() == 0)
        return;
    auto positions = at.find(files.back().key);
    positions->second.pop_back();
    if (positions->second.empty())
        at.erase(positions);
    files.pop_back();
}

std::string pxReferenceFilesAround::chainTo(std::string const& path) {
    if (path.empty())
        return std::string();
    const auto positions = at.find(keyOf(path));
    if (positions == at.end())
        return std::string();
    std::string chain;
    for (std::size_t i = positions->second.back(); i < files.size(); ++i)
        chain += fileName(files[i].path) + " -> ";
    return chain + fileName(path);
}

pxReferenceLoadPass::pxReferenceLoadPass() : outer(currentPass()) {
    if (!outer)
        currentPass() = this;
}

pxReferenceLoadPass::~pxReferenceLoadPass() {
    if (!outer)
        currentPass() = nullptr;
}

pxReferenceLoadPass* pxReferenceLoadPass::current() {
    return currentPass();
}

bool pxReferenceLoadPass::firstReport(std::string const& chain) {
    return reported.insert(chain).second;
}

QString const& pxReferenceLoadPass::fileKey(std::string const& path) {
    auto known = fileKeys.find(path);
    if (known == fileKeys.end())
        known = fileKeys.emplace(path, fileKeyOf(path)).first;
    return known->second;
}
