#pragma once
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace osg {

class Node;

// The names that the nodes of the scene (its root and every node below it)
// carry, counted, so that a name no node uses yet is found without walking
// the scene. Nodes keep it current as they join and leave the scene and as
// they are renamed. A sub-tree that is large beside the scene (a loaded file,
// a closed scene) drops the counts instead, and the next question counts the
// scene once: a load pays nothing for names nobody asks about, and repeated
// small additions stay constant time. Main thread only, like every scene edit.
class SceneNames {
public:
    static SceneNames& the();

    // Makes root the top of the scene: it and everything below it count.
    void setRoot(Node* root);

    bool contains(const std::string& name);
    // base when no node of the scene carries it, otherwise the first of
    // base_1, base_2, ... that none carries. Amortised constant time.
    std::string unique(const std::string& base);

    // Kept by Node.
    void add(const std::string& name);
    void remove(const std::string& name);
    // The sub-tree of top joined (in) or left the scene.
    void changed(const Node* top, bool in);
    // Whether the counts are kept now; while they are not, nodes need not
    // tell about joining, leaving or renaming.
    bool isCounting() const { return counted; }
    Node* getRoot() const { return root; }
    // While the counts are kept: whether node is one of the nodes counted,
    // the scene's root or below it, without a walk up to the top.
    bool isMarked(const Node* node) const;

private:
    // Names are short: a hash made for short keys costs a fraction of the
    // standard one, and every node that joins the scene pays one.
    struct NameHash {
        std::size_t operator()(const std::string& name) const noexcept;
    };

    SceneNames() = default;
    void count(const std::string& name);
    void uncount(const std::string& name);
    // A node joins (in) or leaves the counted nodes.
    void countNode(const Node* node, bool in);
    // Forgets every count and every node's mark.
    void dropCounts();
    // Counts the scene again after the counts were dropped.
    void ensureCounted();

    Node* root = nullptr;
    bool counted = true; // an empty scene has nothing to count
    std::size_t countedNodes = 0;
    // The mark of the nodes counted now. Dropping the counts moves to a new
    // mark, so that a node counted before carries an old one and needs no
    // visit to be told.
    unsigned mark = 1;

    std::unordered_map<std::string, std::size_t, NameHash> counts;
    // Per base name, a number n such that base_1 ... base_(n-1) are all in
    // use: the search for a free one starts there.
    std::unordered_map<std::string, unsigned long, NameHash> firstFree;
};

} // namespace osg
