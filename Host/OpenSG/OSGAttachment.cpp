#include "OSGAttachment.h"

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
    for (auto& entry : _attachments) {
        auto& parents = entry.second->_parents;
        parents.erase(std::remove(parents.begin(), parents.end(), this), parents.end());
    }
}

void AttachmentContainer::addAttachment(const AttachmentPtr& attachment, UInt16 binding) {
    if (attachment == NullFC)
        return;
    UInt32 k = key(attachment->getGroupId(), binding);
    auto it = _attachments.find(k);
    if (it != _attachments.end()) {
        if (it->second == attachment)
            return;
        subAttachment(it->second, binding);
    }
    _attachments[k] = attachment;
    attachment->_parents.push_back(this);
}

void AttachmentContainer::subAttachment(const AttachmentPtr& attachment, UInt16 binding) {
    if (attachment == NullFC)
        return;
    auto it = _attachments.find(key(attachment->getGroupId(), binding));
    if (it == _attachments.end() || it->second != attachment)
        return;
    AttachmentPtr keep = it->second;
    _attachments.erase(it);
    auto& parents = keep->_parents;
    auto p = std::find(parents.begin(), parents.end(), this);
    if (p != parents.end())
        parents.erase(p);
}

AttachmentPtr AttachmentContainer::findAttachment(UInt32 groupId, UInt16 binding) const {
    auto it = _attachments.find(key(groupId, binding));
    return it == _attachments.end() ? AttachmentPtr() : it->second;
}

std::vector<AttachmentPtr> AttachmentContainer::getAttachments() const {
    std::vector<AttachmentPtr> result;
    for (auto& entry : _attachments)
        result.push_back(entry.second);
    return result;
}

std::vector<std::pair<UInt16, AttachmentPtr>> AttachmentContainer::getBoundAttachments() const {
    std::vector<std::pair<UInt16, AttachmentPtr>> result;
    for (auto& entry : _attachments)
        result.emplace_back(UInt16(entry.first & 0xffff), entry.second);
    return result;
}

} // namespace osg
