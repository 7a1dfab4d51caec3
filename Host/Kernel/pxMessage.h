#pragma once

#include "Kernel/pxLog.h"
#include "Kernel/pxTypeName.h"

#include <QtGlobal>

#include <boost/any.hpp>

#include <map>
#include <string>
#include <vector>

// A host message: an id (a bit of the kernel's message masks) and named
// attributes of any type.
class pxMessage {
public:
    explicit pxMessage(quint64 id = 0);

    quint64 id() const { return m_id; }

    // With overwrite false an existing attribute keeps its value.
    void set(const std::string& key, const boost::any& value, bool overwrite = true);
    bool has(const std::string& key) const;
    void remove(const std::string& key);
    std::vector<std::string> keys() const;

    // False without a word when the attribute is missing; false with an
    // error line when it holds another type.
    template <class T> bool get(const std::string& key, T& out) const {
        const auto it = m_attributes.find(key);
        if (it == m_attributes.end())
            return false;
        const T* value = boost::any_cast<T>(&it->second);
        if (!value) {
            pxLog::error("pxMessage::get : Attribute '%s' has wrong type (is:'%s' != req:'%s')!\n",
                         key.c_str(), pxTypeName::of(it->second.type()).c_str(), pxTypeName::of<T>().c_str());
            return false;
        }
        out = *value;
        return true;
    }

private:
    quint64 m_id;
    std::map<std::string, boost::any> m_attributes;
};
