#pragma once
// A fresh scene per test and the names of node lists, for the interface tests.
#include <string>
#include <vector>

#include "model/pxReferenceInterface.h"
#include "pxReferenceTestSupport.h"

namespace reftest {

inline pxReferenceInterface& references() {
    return *referenceInterface();
}

inline std::vector<std::string> namesOf(const std::vector<NodePtr>& nodes) {
    std::vector<std::string> names;
    for (const NodePtr& node : nodes)
        names.push_back(node->getName());
    return names;
}

// Every test starts and ends with an empty scene.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        pxScenegraph::clear();
        root = pxScenegraph::getRoot();
    }
    void TearDown() override { pxScenegraph::clear(); }
    NodePtr root;
};

} // namespace reftest
