#pragma once
#include "IO/pxByteWriter.h"
#include "OpenSG/OSGFieldContainer.h"
#include "OpenSG/OSGNode.h"

// What a container type's write function writes its fields into: plain
// values go to out; references to other containers and bulk arrays go
// through the serializer, which numbers containers and places arrays.
class pxFieldWriter {
public:
    explicit pxFieldWriter(pxByteWriter& bytes) : out(bytes) {}
    virtual ~pxFieldWriter() = default;
    pxFieldWriter(const pxFieldWriter&) = delete;
    pxFieldWriter& operator=(const pxFieldWriter&) = delete;

    // A reference to another container (null allowed).
    virtual void ref(const osg::FieldContainer* container) = 0;
    // A child of the node being written: a node has one parent, so the
    // serializer may number it without looking at it.
    virtual void child(const osg::Node* node) { ref(node); }
    // A bulk array of bytes; the serializer stores it in the bulk section.
    virtual void array(const void* data, osg::UInt64 bytes) = 0;

    pxByteWriter& out;
};
