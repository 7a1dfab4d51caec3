#include "IO/pxWriteBehind.h"

#include <cerrno>
#include <fcntl.h>

namespace {

bool isUnsupported(int error) {
    // A file system or a descriptor without write-back control: the final
    // sync does all the work, as for a file without this class.
    return error == ENOSYS || error == EINVAL || error == ESPIPE || error == EOPNOTSUPP;
}

} // namespace

int pxWriteBehind::wrote(osg::UInt64 length) {
    if (!supported)
        return 0;
    // Only whole windows: a page written in part would be written twice.
    const osg::UInt64 full = length / windowBytes * windowBytes;
    if (full <= started)
        return 0;
    if (::sync_file_range(fd, off64_t(started), off64_t(full - started), SYNC_FILE_RANGE_WRITE) != 0) {
        const int error = errno;
        if (isUnsupported(error)) {
            supported = false;
            return 0;
        }
        return error;
    }
    started = full;
    // The window just handed over keeps its pages while the disk takes it;
    // the ones before it are done or nearly so.
    const osg::UInt64 settled = started - windowBytes;
    if (settled <= dropped)
        return 0;
    if (::sync_file_range(fd, off64_t(dropped), off64_t(settled - dropped),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) !=
        0) {
        const int error = errno;
        if (isUnsupported(error)) {
            supported = false;
            return 0;
        }
        return error;
    }
    // Only clean pages go; a file system that keeps its pages in memory
    // (tmpfs) ignores the advice.
    ::posix_fadvise(fd, off_t(dropped), off_t(settled - dropped), POSIX_FADV_DONTNEED);
    dropped = settled;
    return 0;
}
