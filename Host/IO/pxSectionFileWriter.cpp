#include "pxSectionFileWriter.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <xxhash.h>

#include "pxByteWriter.h"

namespace {

osg::UInt64 aligned(osg::UInt64 v) {
    return (v + pxSectionFile::alignment - 1) / pxSectionFile::alignment * pxSectionFile::alignment;
}

const char zeros[pxSectionFile::alignment * 8] = {};

class HashState {
public:
    HashState() : state(XXH3_createState()) { XXH3_64bits_reset(state); }
    ~HashState() { XXH3_freeState(state); }
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;
    void update(const void* data, std::size_t size) { XXH3_64bits_update(state, data, size); }
    osg::UInt64 digest() const { return XXH3_64bits_digest(state); }

private:
    XXH3_state_t* state;
};

} // namespace

void pxSectionFileWriter::addSection(const std::string& name, std::string bytes) {
    Entry e;
    e.name = name;
    e.size = bytes.size();
    e.checksum = XXH3_64bits(bytes.data(), bytes.size());
    e.bytes = std::move(bytes);
    entries.push_back(std::move(e));
}

void pxSectionFileWriter::addBulkSection(const std::string& name, std::vector<Piece> pieces,
                                         osg::UInt64 size) {
    Entry e;
    e.name = name;
    e.bulk = true;
    e.pieces = std::move(pieces);
    e.size = size;
    entries.push_back(std::move(e));
}

bool pxSectionFileWriter::write(const std::string& path) {
    using namespace pxSectionFile;
    const QString qpath = QString::fromUtf8(path.c_str());
    if (QFileInfo(qpath).isDir()) {
        errorText = "it is a folder";
        return false;
    }

    osg::UInt64 at = headerSize;
    for (Entry& e : entries) {
        e.offset = at;
        at = aligned(at + e.size);
    }
    const osg::UInt64 tocOffset = at;
    osg::UInt64 tocSize = 8;
    for (const Entry& e : entries)
        tocSize += aligned(8 + 8 + 8 + 4 + e.name.size());
    tocSize += 8;

    std::string header;
    pxByteWriter head(header);
    head.raw(kind == Kind::Project ? projectMagic : sceneMagic, magicSize);
    head.u16(versionMajor);
    head.u16(versionMinor);
    head.u32(0);
    head.u64(tocOffset);
    head.u64(tocSize);

    QSaveFile file(qpath);
    osg::UInt64 written = 0;
    bool ok = file.open(QIODevice::WriteOnly);
    auto put = [&](const void* data, osg::UInt64 size) {
        if (ok && size > 0 && file.write(static_cast<const char*>(data), qint64(size)) != qint64(size))
            ok = false;
        written += size;
    };
    auto padTo = [&](osg::UInt64 target, HashState* hash) {
        while (ok && written < target) {
            const osg::UInt64 n = std::min<osg::UInt64>(sizeof zeros, target - written);
            if (hash)
                hash->update(zeros, std::size_t(n));
            put(zeros, n);
        }
    };
    put(header.data(), header.size());
    for (Entry& e : entries) {
        padTo(e.offset, nullptr);
        if (!e.bulk) {
            put(e.bytes.data(), e.bytes.size());
            continue;
        }
        HashState hash;
        for (const Piece& p : e.pieces) {
            padTo(e.offset + p.offset, &hash);
            hash.update(p.data, std::size_t(p.size));
            put(p.data, p.size); // one call per array
        }
        padTo(e.offset + e.size, &hash);
        e.checksum = hash.digest();
    }
    padTo(tocOffset, nullptr);

    std::string toc;
    pxByteWriter out(toc);
    out.u32(osg::UInt32(entries.size()));
    out.u32(0);
    for (const Entry& e : entries) {
        out.u64(e.offset);
        out.u64(e.size);
        out.u64(e.checksum);
        out.string(e.name);
        out.pad(alignment);
    }
    out.u64(XXH3_64bits(toc.data(), toc.size()));
    put(toc.data(), toc.size());

    if (ok)
        ok = file.commit();
    if (!ok) {
        errorText = file.errorString().toStdString();
        if (errorText.empty() || errorText == "Unknown error")
            errorText = std::strerror(errno ? errno : EIO);
        file.cancelWriting();
    }
    return ok;
}
