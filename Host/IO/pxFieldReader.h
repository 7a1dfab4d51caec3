#pragma once
#include <functional>
#include <string>
#include <vector>

#include "IO/pxByteReader.h"
#include "OpenSG/OSGFieldContainer.h"

namespace osg {
class Node;
}

// What a container type's read function reads its fields from. Every read
// is checked; on failure fail() records why and the type's read returns false.
class pxFieldReader {
public:
    // Gives the memory for an array of the given size in bytes (a multiple
    // of the element size, checked before the call).
    using Allocator = std::function<char*(osg::UInt64 bytes)>;

    explicit pxFieldReader(pxByteReader bytes) : in(bytes) {}
    virtual ~pxFieldReader() = default;
    pxFieldReader(const pxFieldReader&) = delete;
    pxFieldReader& operator=(const pxFieldReader&) = delete;

    // Reads a container reference that must be null or a T.
    template <class T> bool ref(osg::FCPtr<T>& out, const char* field) {
        osg::FieldContainer* found = nullptr;
        if (!resolve(field, found))
            return false;
        // A type test on the container's own type chain: cheaper than a
        // dynamic_cast, which compares type names across libraries.
        if (found && !found->getType().isDerivedFrom(T::getClassType()))
            return fail(std::string("field ") + field + " refers to a " + found->getType().getName() +
                        " where a " + T::getClassType().getName() + " belongs");
        out = osg::FCPtr<T>(static_cast<T*>(found));
        return true;
    }

    template <class T> bool array(std::vector<T>& target, const char* field) {
        return readArray(field, sizeof(T), [&target](osg::UInt64 bytes) {
            target.resize(std::size_t(bytes / sizeof(T)));
            return reinterpret_cast<char*>(target.data());
        });
    }

    // A child of parent, linked once the whole scene has been checked.
    virtual bool child(osg::Node* parent, const char* field) = 0;

    bool fail(const std::string& reason) {
        if (problem.empty())
            problem = reason;
        return false;
    }
    bool truncated(const char* field) { return fail(std::string("field ") + field + " is cut short"); }
    const std::string& error() const { return problem; }

    pxByteReader in;

protected:
    virtual bool resolve(const char* field, osg::FieldContainer*& out) = 0;
    virtual bool readArray(const char* field, std::size_t elementSize, Allocator allocate) = 0;

private:
    std::string problem;
};
