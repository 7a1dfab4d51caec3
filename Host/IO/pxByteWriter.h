#pragma once
#include <cstring>
#include <string>

#include "OSGBase.h"

// Appends little-endian values to a byte string (the machines the host runs
// on are little-endian, so the bytes are the values' own).
class pxByteWriter {
public:
    explicit pxByteWriter(std::string& out) : out(out) {}

    void u8(osg::UInt8 v) { out.push_back(char(v)); }
    void u16(osg::UInt16 v) { raw(&v, sizeof v); }
    void u32(osg::UInt32 v) { raw(&v, sizeof v); }
    void u64(osg::UInt64 v) { raw(&v, sizeof v); }
    void f32(osg::Real32 v) { raw(&v, sizeof v); }
    // A length (u32) and the bytes.
    void string(const std::string& s) {
        u32(osg::UInt32(s.size()));
        out.append(s);
    }
    void raw(const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); }
    // Zero bytes up to the next multiple of alignment.
    void pad(std::size_t alignment) {
        while (out.size() % alignment != 0)
            out.push_back('\0');
    }
    std::size_t size() const { return out.size(); }
    // Overwrites a u32 written earlier at offset (a length known only later).
    void patchU32(std::size_t offset, osg::UInt32 v) { std::memcpy(&out[offset], &v, sizeof v); }

private:
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file formats are little-endian");
    std::string& out;
};
