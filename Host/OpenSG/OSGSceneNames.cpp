#include "OSGSceneNames.h"

#include "OSGNode.h"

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

SceneNames& SceneNames::the() {
    static SceneNames* names = new SceneNames; // nodes may go during static destruction
    return *names;
}

void SceneNames::setRoot(Node* root) {
    Node::setInScene(root, true);
}

bool SceneNames::contains(const std::string& name) const {
    return counts.count(name) != 0;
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
    ++counts[name];
}

void SceneNames::remove(const std::string& name) {
    auto it = counts.find(name);
    if (it == counts.end())
        return;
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
