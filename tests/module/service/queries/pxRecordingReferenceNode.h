#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "DataObjects/pxdReferenceNode.h"

// Stands in for the module's reference node data object: records the loading
// calls it receives, by node name, and can be told to fail on one node.
class RecordingReferenceNode : public pxdReferenceNode {
    Q_OBJECT
public:
    static std::vector<std::string>& calls() {
        static std::vector<std::string> log;
        return log;
    }
    static std::string& failingNode() {
        static std::string name;
        return name;
    }

    void unload() override { calls().push_back("unload " + getName().toStdString()); }
    void loadSmartReference() override {
        calls().push_back("load " + getName().toStdString());
        if (getName().toStdString() == failingNode())
            throw std::runtime_error("load failed");
    }
};
