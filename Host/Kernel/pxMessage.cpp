/*
 * Holds a message's attributes in a sorted map, so keys() lists them in key order, not in the
 * order they were set.
 */
#include "Kernel/pxMessage.h"

pxMessage::pxMessage(quint64 id) : m_id(id) {}

void pxMessage::set(const std::string& key, const boost::any& value, bool overwrite) {
    // Presence alone counts: an attribute holding an empty boost::any also blocks a set() without
    // overwrite.
    if (!overwrite && m_attributes.count(key))
        return;
    m_attributes[key] = value;
}

bool pxMessage::has(const std::string& key) const {
    return m_attributes.count(key) != 0;
}

void pxMessage::remove(const std::string& key) {
    m_attributes.erase(key);
}

std::vector<std::string> pxMessage::keys() const {
    std::vector<std::string> result;
    result.reserve(m_attributes.size());
    for (const auto& attribute : m_attributes)
        result.push_back(attribute.first);
    return result;
}
