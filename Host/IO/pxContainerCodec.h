#pragma once
#include <string>

#include "OpenSG/OSGFieldContainer.h"

class pxFieldWriter;
class pxFieldReader;

// The one place where each container type says how its fields are stored.
// Scene and project writers and the loader all go through this table, keyed
// by the type's name. Fields are written in a fixed order per type; a reader
// ignores bytes after the fields it knows (fields added by a newer minor
// version of the format).
class pxContainerCodec {
public:
    // What a container is to the graph: how others hold it.
    enum Kind { NodeKind, CoreKind, AttachmentKind, MaterialKind, FileReferenceKind };

    struct Entry {
        const osg::FieldContainerType* type;
        Kind kind;
        osg::FieldContainerPtr (*create)();
        void (*write)(const osg::FieldContainer& container, pxFieldWriter& out);
        bool (*read)(osg::FieldContainer& container, pxFieldReader& in);
        // Containers are read in phases: 0 refer to no container, 1 refer
        // only to phase 0 materials (so materials can be merged before any
        // user of them is read), 2 everything else.
        int phase;

        // How many containers hold a reference to c (a container of this type).
        std::size_t holders(const osg::FieldContainer& c) const;
    };

    // The entry of exactly this type; null for a type that has no file form.
    static const Entry* find(const osg::FieldContainerType& type);
    static const Entry* find(const std::string& typeName);
};
