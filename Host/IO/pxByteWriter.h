#pragma once
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "OpenSG/OSGBase.h"

// Collects little-endian values in a buffer of its own (the machines the host
// runs on are little-endian, so the bytes are the values' own). The buffer
// grows with realloc, which moves large buffers by remapping pages instead of
// copying them, and is never zero-filled: a scene of a million nodes is
// written in one pass over its bytes.
class pxByteWriter {
public:
    pxByteWriter() = default;
    ~pxByteWriter() { std::free(buffer); }
    pxByteWriter(const pxByteWriter&) = delete;
    pxByteWriter& operator=(const pxByteWriter&) = delete;

    void u8(osg::UInt8 v) { raw(&v, sizeof v); }
    void u16(osg::UInt16 v) { raw(&v, sizeof v); }
    void u32(osg::UInt32 v) { raw(&v, sizeof v); }
    void u64(osg::UInt64 v) { raw(&v, sizeof v); }
    void f32(osg::Real32 v) { raw(&v, sizeof v); }
    // A length (u32) and the bytes.
    void string(const std::string& s) {
        u32(osg::UInt32(s.size()));
        raw(s.data(), s.size());
    }
    void raw(const void* data, std::size_t size) {
        if (capacity - used < size)
            grow(size);
        if (size > 0)
            std::memcpy(buffer + used, data, size);
        used += size;
    }
    // Zero bytes up to the next multiple of alignment (at most 16).
    void pad(std::size_t alignment) {
        static const char zeros[16] = {};
        raw(zeros, (alignment - used % alignment) % alignment);
    }
    // Overwrites a u32 written earlier at offset (a length known only later).
    void patchU32(std::size_t offset, osg::UInt32 v) { std::memcpy(buffer + offset, &v, sizeof v); }

    const char* data() const { return buffer; }
    std::size_t size() const { return used; }
    std::string str() const { return std::string(buffer ? buffer : "", used); }
    void clear() { used = 0; }

private:
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the file formats are little-endian");
    void grow(std::size_t size) {
        std::size_t next = capacity * 2 > used + size ? capacity * 2 : used + size + 4096;
        char* moved = static_cast<char*>(std::realloc(buffer, next));
        if (!moved)
            throw std::bad_alloc(); // as every standard container does
        buffer = moved;
        capacity = next;
    }
    char* buffer = nullptr;
    std::size_t used = 0;
    std::size_t capacity = 0;
};
