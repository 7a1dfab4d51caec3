#include "IO/pxSectionFileWriter.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/uio.h>

#include "IO/pxAtomicFile.h"
#include "IO/pxByteWriter.h"
#include "IO/pxChecksumStream.h"
#include "IO/pxWriteBehind.h"
#include "IO/pxXXHash.h"

namespace {

osg::UInt64 aligned(osg::UInt64 v) {
    return (v + pxSectionFile::alignment - 1) / pxSectionFile::alignment * pxSectionFile::alignment;
}

const char zeros[pxSectionFile::alignment * 8] = {};
// Pieces per system call; the system takes at most IOV_MAX (1024 on Linux).
constexpr std::size_t maxBatch = 1024;
// Bytes per system call at most: what was just hashed is still in the
// processor's cache when it is copied into the file.
constexpr std::size_t flushBytes = std::size_t(1) << 20;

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

void pxSectionFileWriter::addPieces(const std::string& name, std::vector<Piece> pieces, osg::UInt64 size) {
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

    pxByteWriter head;
    head.raw(kind == Kind::Project ? projectMagic : sceneMagic, magicSize);
    head.u16(majorVersion);
    head.u16(versionMinor);
    head.u32(0);
    head.u64(tocOffset);
    head.u64(tocSize);

    checksumWritten = 0;
    versionWritten = pxFileIdentity();
    // The file's checksum as a reader would compute it, from the bytes in the
    // order they go out, so that recording it does not read the file again.
    pxChecksumStream whole(0);
    pxAtomicFile file(path);
    bool ok = file.open();
    int error = 0;
    // Everything goes out as a list of pieces, many per system call: each
    // array is one piece, written from where it lies, never copied; a large
    // file's pages are recycled as it goes out (pxWriteBehind).
    std::vector<iovec> batch;
    batch.reserve(maxBatch);
    std::size_t batchBytes = 0;
    pxWriteBehind behind(file.handle());
    osg::UInt64 flushed = 0;
    auto flush = [&]() {
        std::size_t first = 0;
        while (ok && first < batch.size()) {
            ssize_t n = ::writev(file.handle(), batch.data() + first, int(batch.size() - first));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                ok = false;
                break;
            }
            // Skip what went out; a piece written in part is continued.
            std::size_t done = std::size_t(n);
            while (first < batch.size() && done >= batch[first].iov_len)
                done -= batch[first++].iov_len;
            if (first < batch.size()) {
                batch[first].iov_base = static_cast<char*>(batch[first].iov_base) + done;
                batch[first].iov_len -= done;
            }
            flushed += std::size_t(n);
            if (const int behindError = behind.wrote(flushed)) {
                error = behindError;
                ok = false;
            }
        }
        batch.clear();
        batchBytes = 0;
    };
    osg::UInt64 written = 0;
    // Bytes go out in steps small enough to stay in the processor's cache
    // from the section's hash through the file's hash to the copy into the
    // file, so that a large array is fetched from memory once.
    auto put = [&](const void* data, osg::UInt64 size, HashState* section) {
        written += size;
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            const std::size_t part = std::size_t(std::min<osg::UInt64>(size, flushBytes - batchBytes));
            if (section)
                section->update(bytes, part);
            whole.update(bytes, part);
            batch.push_back({const_cast<char*>(bytes), part});
            batchBytes += part;
            bytes += part;
            size -= part;
            if (batch.size() == maxBatch || batchBytes >= flushBytes)
                flush();
        }
    };
    auto padTo = [&](osg::UInt64 target, HashState* section) {
        while (written < target)
            put(zeros, std::min<osg::UInt64>(sizeof zeros, target - written), section);
    };
    put(head.data(), head.size(), nullptr);
    for (Entry& e : entries) {
        padTo(e.offset, nullptr);
        if (!e.bulk) {
            put(e.bytes.data(), e.bytes.size(), nullptr);
            continue;
        }
        HashState hash;
        for (const Piece& p : e.pieces) {
            padTo(e.offset + p.offset, &hash);
            put(p.data, p.size, &hash);
        }
        padTo(e.offset + e.size, &hash);
        e.checksum = hash.digest();
    }
    padTo(tocOffset, nullptr);

    pxByteWriter out;
    out.u32(osg::UInt32(entries.size()));
    out.u32(0);
    for (const Entry& e : entries) {
        out.u64(e.offset);
        out.u64(e.size);
        out.u64(e.checksum);
        out.string(e.name);
        out.pad(alignment);
    }
    out.u64(XXH3_64bits(out.data(), out.size()));
    put(out.data(), out.size(), nullptr);
    flush();

    if (!ok && file.handle() < 0) {
        errorText = file.error();
        return false;
    }
    if (!ok) {
        errorText = std::strerror(error ? error : EIO);
        file.cancel();
        return false;
    }
    // The written file keeps its inode and times through the rename that
    // commits it (only its status-change time moves); what is at the path
    // afterwards is taken as this write only when it is that same file.
    const pxFileIdentity beforeCommit = pxFileIdentity::ofDescriptor(file.handle());
    ok = file.commit();
    if (!ok) {
        errorText = file.error();
        return false;
    }
    const pxFileIdentity afterCommit = pxFileIdentity::ofPath(file.path());
    if (whole.isValid() && afterCommit.isSameFileAndContent(beforeCommit)) {
        checksumWritten = whole.value();
        versionWritten = afterCommit;
    }
    return true;
}
