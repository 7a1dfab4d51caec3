#pragma once
// Small model files that the import and reload tests write themselves.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGNode.h"
#include "OpenSG/OSGTraverse.h"

namespace modelfiles {

// An OBJ file with one object per entry of triangleCounts, each a strip of
// that many triangles along x, shifted in y by its index. Objects are named
// "part0", "part1", ...; the file uses no material library.
inline std::string obj(const std::vector<int>& triangleCounts) {
    std::string text = "# test model\n";
    int base = 1;
    for (std::size_t o = 0; o < triangleCounts.size(); ++o) {
        text += "o part" + std::to_string(o) + "\n";
        const int n = triangleCounts[o];
        for (int i = 0; i < n + 2; ++i) {
            text += "v " + std::to_string(i / 2) + " " + std::to_string(int(o) * 2 + i % 2) + " 0\n";
        }
        for (int i = 0; i < n; ++i)
            text += "f " + std::to_string(base + i) + " " + std::to_string(base + i + 1) + " " +
                    std::to_string(base + i + 2) + "\n";
        base += n + 2;
    }
    return text;
}

// An ASCII STL file with the given number of triangles.
inline std::string asciiStl(int triangles) {
    std::string text = "solid test\n";
    for (int i = 0; i < triangles; ++i) {
        const std::string x = std::to_string(i);
        text += "facet normal 0 0 1\nouter loop\n";
        text += "vertex " + x + " 0 0\nvertex " + x + " 1 0\nvertex " + std::to_string(i + 1) + " 0 0\n";
        text += "endloop\nendfacet\n";
    }
    return text + "endsolid test\n";
}

// A binary STL file with the given number of triangles.
inline std::string binaryStl(std::uint32_t triangles) {
    std::string data(80, ' ');
    data.replace(0, 11, "binary test");
    data.append(reinterpret_cast<const char*>(&triangles), 4);
    const std::size_t start = data.size();
    data.resize(start + std::size_t(triangles) * 50, '\0');
    char* p = &data[start];
    for (std::uint32_t i = 0; i < triangles; ++i, p += 50) {
        const float x = float(i % 1000), y = float(i / 1000);
        const float values[12] = {0, 0, 1, x, y, 0, x + 1, y, 0, x, y + 1, 0};
        std::memcpy(p, values, sizeof(values));
    }
    return data;
}

// Triangles of every geometry core below node, each core counted once per node that shows it.
inline std::size_t triangleCount(const osg::NodePtr& node) {
    std::size_t count = 0;
    osg::traverse(node, [&](osg::NodePtr& n) {
        if (auto* geometry = dynamic_cast<osg::Geometry*>(n->coreRaw()))
            count += geometry->getIndices().size() / 3;
        return osg::Action::Continue;
    });
    return count;
}

} // namespace modelfiles
