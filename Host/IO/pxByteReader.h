#pragma once
#include <cstring>
#include <string>

#include "OpenSG/OSGBase.h"

// Reads little-endian values from a byte range; every read checks that the
// bytes are there, and a failed read leaves the value untouched.
class pxByteReader {
public:
    pxByteReader(const char* data, std::size_t size) : data(data), size(size) {}

    std::size_t remaining() const { return size - pos; }
    std::size_t position() const { return pos; }
    bool skip(std::size_t n) {
        if (n > remaining())
            return false;
        pos += n;
        return true;
    }
    bool u8(osg::UInt8& v) { return raw(&v, sizeof v); }
    bool u16(osg::UInt16& v) { return raw(&v, sizeof v); }
    bool u32(osg::UInt32& v) { return raw(&v, sizeof v); }
    bool u64(osg::UInt64& v) { return raw(&v, sizeof v); }
    bool f32(osg::Real32& v) { return raw(&v, sizeof v); }
    bool string(std::string& s) {
        osg::UInt32 length = 0;
        if (!u32(length) || length > remaining()) {
            if (length > remaining())
                pos -= sizeof length;
            return false;
        }
        s.assign(data + pos, length);
        pos += length;
        return true;
    }
    bool raw(void* out, std::size_t n) {
        if (n > remaining())
            return false;
        std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }
    // A view of the next n bytes, consumed.
    const char* take(std::size_t n) {
        if (n > remaining())
            return nullptr;
        const char* at = data + pos;
        pos += n;
        return at;
    }

private:
    const char* data;
    std::size_t size;
    std::size_t pos = 0;
};
