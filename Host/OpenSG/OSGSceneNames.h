#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>

namespace osg {

class Node;

// The names that the nodes of the scene (its root and every node below it)
// carry, counted, so that a name no node uses yet is found without walking
// the scene. Nodes keep it current as they join and leave the scene and as
// they are renamed. Main thread only, like every scene edit.
class SceneNames {
public:
    static SceneNames& the();

    // Makes root the top of the scene: it and everything below it count.
    void setRoot(Node* root);

    bool contains(const std::string& name) const;
    // base when no node of the scene carries it, otherwise the first of
    // base_1, base_2, ... that none carries. Amortised constant time.
    std::string unique(const std::string& base);

    // Kept by Node.
    void add(const std::string& name);
    void remove(const std::string& name);

private:
    SceneNames() = default;

    std::unordered_map<std::string, std::size_t> counts;
    // Per base name, a number n such that base_1 ... base_(n-1) are all in
    // use: the search for a free one starts there.
    std::unordered_map<std::string, unsigned long> firstFree;
};

} // namespace osg
