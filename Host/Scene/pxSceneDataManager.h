#pragma once
#include <string>

// What the host knows about one open scene beyond its nodes.
class pxSceneData {
public:
    // The project file the scene was last loaded from or saved to, UTF-8;
    // empty for a scene that has no file yet.
    const std::string& getCurrentFile() const { return currentFile; }
    void setCurrentFile(const std::string& file) { currentFile = file; }

private:
    std::string currentFile;
};

// The host's scenes. The host has one scene, index 0.
class pxSceneDataManager {
public:
    // Null for any index other than 0.
    static pxSceneData* getSceneData(int index);
};
