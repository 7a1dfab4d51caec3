/*
 * Links containers and attachments in both directions: a container owns its attachments through
 * counting pointers in a vector sorted by key, and an attachment lists its carriers as raw
 * pointers. addAttachment, subAttachment and the destructor therefore change both ends together.
 * The vector and the watchers share one side block, which side() makes on first need and
 * dropSideIfEmpty() frees once neither is left.
 */
#include "OpenSG/OSGAttachment.h"

#include <algorithm>

namespace osg {

FieldContainerType& AttachmentContainer::getClassType() {
    static FieldContainerType type("AttachmentContainer", &FieldContainer::getClassType());
    return type;
}

FieldContainerType& Attachment::getClassType() {
    static FieldContainerType type("Attachment", &FieldContainer::getClassType());
    return type;
}

AttachmentContainer::~AttachmentContainer() {
    if (!_side)
        return;
    // An attachment may outlive this container, so its raw back pointers must go. std::remove
    // drops them all, even when it hangs here under several bindings.
    for (auto& entry : _side->attachments) {
        auto& parents = entry.second->_parents;
        parents.erase(std::remove(parents.begin(), parents.end(), this), parents.end());
    }
}

AttachmentContainer::Side& AttachmentContainer::side() {
    if (!_side)
        _side = std::make_unique<Side>();
    return *_side;
}

void AttachmentContainer::dropSideIfEmpty() {
    if (_side && _side->attachments.empty() && !_side->watchers)
        _side.reset();
}

void AttachmentContainer::setSideWatchers(void* watchers) {
    if (watchers)
        side().watchers = watchers;
    else if (_side) {
        _side->watchers = nullptr;
        dropSideIfEmpty();
    }
}

namespace {
template <class Entries> auto lowerBound(Entries& entries, UInt32 k) {
    return std::lower_bound(entries.begin(), entries.end(), k,
                            [](const auto& entry, UInt32 key) { return entry.first < key; });
}
} // namespace

void AttachmentContainer::addAttachment(const AttachmentPtr& attachment, UInt16 binding) {
    if (attachment == NullFC)
        return;
    // Group 5 with binding 2 gives (5 << 16) | 2 = 327682, so entries sort by group, then by
    // binding.
    const UInt32 k = key(attachment->getGroupId(), binding);
    if (_side) {
        auto it = lowerBound(_side->attachments, k);
        if (it != _side->attachments.end() && it->first == k) {
            if (it->second == attachment)
                return;
            // The replaced entry leaves first, which may free the whole side block; side() below
            // then makes a new one.
            subAttachment(it->second, binding);
        }
    }
    auto& entries = side().attachments;
    entries.emplace(lowerBound(entries, k), k, attachment);
    // One back entry per binding: an attachment added under two bindings lists this container
    // twice, and subAttachment takes out one.
    attachment->_parents.push_back(this);
}

void AttachmentContainer::subAttachment(const AttachmentPtr& attachment, UInt16 binding) {
    if (attachment == NullFC || !_side)
        return;
    auto& entries = _side->attachments;
    auto it = lowerBound(entries, key(attachment->getGroupId(), binding));
    if (it == entries.end() || it->first != key(attachment->getGroupId(), binding) ||
        it->second != attachment)
        return;
    // The argument may refer to the very entry being erased, as it does when addAttachment
    // replaces one, and that entry may be the last owner; keep holds the attachment until its
    // parents are updated.
    AttachmentPtr keep = it->second;
    entries.erase(it);
    auto& parents = keep->_parents;
    auto p = std::find(parents.begin(), parents.end(), this);
    if (p != parents.end())
        parents.erase(p);
    dropSideIfEmpty();
}

AttachmentPtr AttachmentContainer::findAttachment(UInt32 groupId, UInt16 binding) const {
    if (!_side)
        return AttachmentPtr();
    const UInt32 k = key(groupId, binding);
    auto it = lowerBound(_side->attachments, k);
    return it == _side->attachments.end() || it->first != k ? AttachmentPtr() : it->second;
}

std::vector<AttachmentPtr> AttachmentContainer::getAttachments() const {
    std::vector<AttachmentPtr> result;
    forEachAttachment([&result](UInt16, Attachment* a) { result.emplace_back(a); });
    return result;
}

std::vector<std::pair<UInt16, AttachmentPtr>> AttachmentContainer::getBoundAttachments() const {
    std::vector<std::pair<UInt16, AttachmentPtr>> result;
    forEachAttachment(
        [&result](UInt16 binding, Attachment* a) { result.emplace_back(binding, AttachmentPtr(a)); });
    return result;
}

} // namespace osg
