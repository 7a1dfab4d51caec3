/*
 * Remembers which smart references surround a place in the scene and how often the content of each
 * had been replaced, then compares that with the present. Entries hold core ids, not pointers, so
 * each check looks the core up again and notices when it is gone. A record without entries, as for
 * a node outside smart references, passes both checks.
 */
#include "service/pxReferenceContentRecord.h"

#include "pool/pxReferencePool.h"

namespace {
ExtReferencePtr smartCoreOf(const NodePtr& node) {
    // The cast gives null for a node whose core is of another kind, so such nodes drop out
    // together with references that have no smart file.
    const ExtReferencePtr core =
        node != osg::NullFC ? ExtReferencePtr::dcast(node->getCore()) : ExtReferencePtr();
    return core != osg::NullFC && core->getSmartFile() != osg::NullFC ? core : ExtReferencePtr();
}

// A core can be used by several nodes; the first one lends its name to the message.
QString userName(const ExtReferencePtr& core) {
    const NodePtr user = core->getNParents() > 0 ? core->getParents().front() : NodePtr();
    return user != osg::NullFC ? QString::fromStdString(user->getName()) : QString();
}
} // namespace

pxReferenceContentRecord pxReferenceContentRecord::around(const NodePtr& node) {
    pxReferenceContentRecord record;
    pxReferencePool& pool = pxReferencePool::instance();
    // Walks from the node to the root, so entries run from the innermost reference outwards and
    // holds reports the innermost failure first.
    for (NodePtr up = node; up != osg::NullFC; up = up->getParent())
        if (const ExtReferencePtr core = smartCoreOf(up))
            record.entries.emplace_back(core->getId(), pool.getContentEpoch(core));
    return record;
}

pxReferenceContentRecord pxReferenceContentRecord::of(const NodePtr& reference) {
    pxReferenceContentRecord record;
    if (const ExtReferencePtr core = smartCoreOf(reference))
        record.entries.emplace_back(core->getId(), pxReferencePool::instance().getContentEpoch(core));
    return record;
}

bool pxReferenceContentRecord::sameContent() const {
    pxReferencePool& pool = pxReferencePool::instance();
    for (const auto& entry : entries) {
        const ExtReferencePtr core = pxReferencePool::findCore(entry.first);
        if (core == osg::NullFC || pool.getContentEpoch(core) != entry.second)
            return false;
    }
    return true;
}

bool pxReferenceContentRecord::holds(QString& reason) const {
    pxReferencePool& pool = pxReferencePool::instance();
    for (const auto& entry : entries) {
        const ExtReferencePtr core = pxReferencePool::findCore(entry.first);
        if (core == osg::NullFC) {
            reason = QStringLiteral("a reference it lay in is gone");
            return false;
        }
        // Tested before the count, so an unloaded reference gets this more exact reason even when
        // its count has moved too.
        if (core->getState() == pxReferenceTypes::NotLoaded) {
            reason = QStringLiteral("%1 is unloaded").arg(userName(core));
            return false;
        }
        // Being loaded is not enough: with a count of 2 recorded and 3 now, the nodes of that time
        // were replaced.
        if (pool.getContentEpoch(core) != entry.second) {
            reason =
                QStringLiteral("the content of %1 was unloaded or loaded again since").arg(userName(core));
            return false;
        }
    }
    return true;
}
