/*
 * Maps both ways through the container id: a data object carries the id of its scene node, and the
 * field container factory finds the node again from it.
 */
#include "Scene/pxTypeConverter.h"

#include "DataObjects/pxdObjectManager.h"

pxdNode pxTypeConverter::convertNode(const osg::NodePtr& node) {
    if (node == osg::NullFC)
        return pxdNode();
    const QMetaObject* type = nullptr;
    if (osg::NodeCore* core = node->coreRaw())
        type = pxdObjectManager::findTypeForExternal(core->getTypeId());
    return pxdNode(node->getId(), type ? type : &pxdNode::staticMetaObject);
}

pxdNode pxTypeConverter::convertNode(quint32 id) {
    // dcast gives null for a container that is no node, which the overload above turns into a null
    // data object.
    return convertNode(osg::NodePtr::dcast(osg::FieldContainerFactory::the()->getContainer(id)));
}

osg::NodePtr pxTypeConverter::convertNode(const pxdObject& object) {
    if (object.isNull())
        return osg::NullFC;
    return osg::NodePtr::dcast(osg::FieldContainerFactory::the()->getContainer(object.getId()));
}

QList<pxdNode> pxTypeConverter::convertNodes(const std::vector<osg::NodePtr>& nodes) {
    QList<pxdNode> result;
    // Null nodes become null objects rather than being dropped, so result[i] belongs to nodes[i].
    for (const osg::NodePtr& n : nodes)
        result.append(convertNode(n));
    return result;
}
