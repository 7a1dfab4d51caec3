#include "OpenSG/OSGSceneNames.h"

#include <algorithm>

// Inlined: the hash of a name of a few bytes is a handful of instructions,
// less than a call into the library would cost.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "OpenSG/OSGNode.h"

namespace osg {

namespace {

// Splits "base_12" into "base" and 12; false for a name without such an end
// (also for "base_0" and "base_012", which the search never makes).
bool splitSuffix(const std::string& name, std::string& base, unsigned long& number) {
    const std::size_t at = name.rfind('_');
    if (at == std::string::npos || at + 1 >= name.size() || name[at + 1] == '0' || name.size() - at - 1 > 18)
        return false;
    number = 0;
    for (std::size_t i = at + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
        number = number * 10 + static_cast<unsigned long>(name[i] - '0');
    }
    base = name.substr(0, at);
    return true;
}

} // namespace

std::size_t SceneNames::NameHash::operator()(const std::string& name) const noexcept {
    return std::size_t(XXH3_64bits(name.data(), name.size()));
}

SceneNames& SceneNames::the() {
    static SceneNames* names = new SceneNames; // nodes may go during static destruction
    return *names;
}

void SceneNames::setRoot(Node* top) {
    root = top;
    dropCounts(); // counted when a name is first asked for
}

void SceneNames::dropCounts() {
    counts.clear();
    firstFree.clear();
    countedNodes = 0;
    counted = false;
    if (++mark == 0) // 0 is never a mark, so that a new node is not counted
        mark = 1;
}

bool SceneNames::isMarked(const Node* node) const {
    return counted && root && node->_sceneMark == mark;
}

void SceneNames::countNode(const Node* node, bool in) {
    if (in) {
        count(node->_name);
        node->_sceneMark = mark;
    } else {
        uncount(node->_name);
        node->_sceneMark = 0;
    }
}

bool SceneNames::contains(const std::string& name) {
    ensureCounted();
    return counts.count(name) != 0;
}

void SceneNames::ensureCounted() {
    if (counted)
        return;
    counted = true;
    if (!root)
        return;
    std::vector<const Node*> pending{root};
    while (!pending.empty()) {
        const Node* n = pending.back();
        pending.pop_back();
        countNode(n, true);
        for (const NodePtr& child : n->children())
            pending.push_back(child.get());
    }
}

void SceneNames::changed(const Node* top, bool in) {
    if (!counted || !top)
        return;
    // Small beside the scene: kept up to date one name at a time. Large: the
    // counts go, without looking at the rest of the sub-tree, and the scene
    // is counted again when a name is asked for; that costs no more than
    // this change would have, give or take a constant.
    if (top->getNChildren() == 0) {
        // The common case of one node joining or leaving: no walk.
        countNode(top, in);
        return;
    }
    const std::size_t limit = std::max<std::size_t>(64, countedNodes / 2);
    std::vector<const Node*> pending{top};
    std::vector<const Node*> visited;
    while (!pending.empty()) {
        if (visited.size() > limit) {
            dropCounts();
            return;
        }
        const Node* n = pending.back();
        pending.pop_back();
        visited.push_back(n);
        for (const NodePtr& child : n->children())
            pending.push_back(child.get());
    }
    for (const Node* n : visited)
        countNode(n, in);
}

std::string SceneNames::unique(const std::string& base) {
    if (!contains(base))
        return base;
    unsigned long& n = firstFree.emplace(base, 1).first->second;
    for (;; ++n) {
        std::string candidate = base + "_" + std::to_string(n);
        if (!contains(candidate))
            return candidate;
    }
}

void SceneNames::add(const std::string& name) {
    if (counted)
        count(name);
}

void SceneNames::remove(const std::string& name) {
    if (counted)
        uncount(name);
}

void SceneNames::count(const std::string& name) {
    ++counts[name];
    ++countedNodes;
}

void SceneNames::uncount(const std::string& name) {
    auto it = counts.find(name);
    if (it == counts.end())
        return;
    --countedNodes;
    if (--it->second > 0)
        return;
    counts.erase(it);
    // A number below the search start is free again.
    std::string base;
    unsigned long number = 0;
    if (!splitSuffix(name, base, number))
        return;
    auto hint = firstFree.find(base);
    if (hint != firstFree.end() && number < hint->second)
        hint->second = number;
}

} // namespace osg
