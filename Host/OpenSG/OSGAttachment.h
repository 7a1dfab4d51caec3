#pragma once
#include <memory>
#include <vector>

#include "OpenSG/OSGFieldContainer.h"

namespace osg {

class Attachment;
class AttachmentContainer;
using AttachmentPtr = FCPtr<Attachment>;
using AttachmentContainerPtr = FCPtr<AttachmentContainer>;

// Containers that carry attachments: nodes and node cores.
class AttachmentContainer : public FieldContainer {
    OSG_CONTAINER_TYPE(AttachmentContainer)
public:
    static constexpr BitVector AttachmentsFieldMask = BitVector(1) << 0;

    // Attachments are kept by their type's group and a binding number.
    void addAttachment(const AttachmentPtr& attachment, UInt16 binding = 0);
    void subAttachment(const AttachmentPtr& attachment, UInt16 binding = 0);
    AttachmentPtr findAttachment(UInt32 groupId, UInt16 binding = 0) const;
    std::vector<AttachmentPtr> getAttachments() const;
    // The attachments with the binding each was added with, in a stable order.
    std::vector<std::pair<UInt16, AttachmentPtr>> getBoundAttachments() const;
    // The same without a copy: f(binding, attachment) for each, in that order.
    template <class F> void forEachAttachment(F f) const {
        if (_side)
            for (auto& entry : _side->attachments)
                f(UInt16(entry.first & 0xffff), entry.second.get());
    }
    std::size_t getNumAttachments() const { return _side ? _side->attachments.size() : 0; }

protected:
    AttachmentContainer() = default;
    ~AttachmentContainer() override;

    // Host bookkeeping that few containers carry (see Node's change watchers).
    void* sideWatchers() const { return _side ? _side->watchers : nullptr; }
    void setSideWatchers(void* watchers);

private:
    static UInt32 key(UInt32 groupId, UInt16 binding) { return (groupId << 16) | binding; }
    // What few containers have lives apart, behind one pointer that stays
    // null for the others: most nodes and cores of a large scene carry no
    // attachment, and a map in each would cost more than the node itself.
    struct Side {
        // Sorted by key, so that the order is stable.
        std::vector<std::pair<UInt32, AttachmentPtr>> attachments;
        void* watchers = nullptr;
    };
    Side& side();
    void dropSideIfEmpty();
    std::unique_ptr<Side> _side;
};

// A container hung on other containers; it knows its carriers without owning them.
class Attachment : public FieldContainer {
    OSG_CONTAINER_TYPE(Attachment)
public:
    static constexpr BitVector ParentsFieldMask = BitVector(1) << 0;
    const std::vector<AttachmentContainer*>& getParents() const { return _parents; }

protected:
    Attachment() = default;

private:
    friend class AttachmentContainer;
    std::vector<AttachmentContainer*> _parents;
};

} // namespace osg
