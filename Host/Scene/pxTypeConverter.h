#pragma once
#include <QList>
#include <vector>

#include "DataObjects/pxdNode.h"
#include "OpenSG/OSGNode.h"

// Turns container ids, scene nodes and data objects into one another.
class pxTypeConverter {
public:
    // The data object for a node, of the class registered for its core's type
    // (a plain pxdNode when none is); null for a null node.
    static pxdNode convertNode(const osg::NodePtr& node);
    static pxdNode convertNode(quint32 id);
    // The scene node a data object stands for; null when it is gone or no node.
    static osg::NodePtr convertNode(const pxdObject& object);

    template <class T> static std::vector<osg::NodePtr> convertNodes(const QList<T>& objects) {
        std::vector<osg::NodePtr> nodes;
        nodes.reserve(std::size_t(objects.size()));
        for (const T& o : objects)
            nodes.push_back(convertNode(static_cast<const pxdObject&>(o)));
        return nodes;
    }
    static QList<pxdNode> convertNodes(const std::vector<osg::NodePtr>& nodes);
};
