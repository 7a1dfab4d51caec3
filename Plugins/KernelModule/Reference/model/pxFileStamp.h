#pragma once
#include <sys/stat.h>

#include "IO/pxFileIdentity.h"
#include "model/pxReferenceModel.h"

// What a record knows of the version of a file it was last compared with:
// the modification time in seconds, and with it the size and the time's
// nanoseconds. All three come from one stat, so telling whether the file
// is still that version costs no read of it.
struct pxFileStamp {
    osg::UInt64 seconds = 0;
    osg::UInt32 nanoseconds = 0;
    osg::UInt64 size = FileReference::UnknownSize;

    static pxFileStamp ofStat(const struct stat& info) {
        pxFileStamp stamp;
        stamp.seconds = osg::UInt64(info.st_mtim.tv_sec);
        stamp.nanoseconds = osg::UInt32(info.st_mtim.tv_nsec);
        stamp.size = osg::UInt64(info.st_size);
        return stamp;
    }

    // The version a reader saw (unknown size when it saw none).
    static pxFileStamp of(const pxFileIdentity& version) {
        pxFileStamp stamp;
        if (!version.isValid())
            return stamp;
        stamp.seconds = osg::UInt64(version.getModifiedSeconds());
        stamp.nanoseconds = osg::UInt32(version.getModifiedNanoseconds());
        stamp.size = version.getSize();
        return stamp;
    }

    static pxFileStamp recordedIn(const FileReferencePtr& file) {
        pxFileStamp stamp;
        if (file == osg::NullFC)
            return stamp;
        stamp.seconds = file->getLastModified();
        stamp.nanoseconds = file->getLastModifiedNanoseconds();
        stamp.size = file->getSize();
        return stamp;
    }

    // Whether a file that now shows `now` is unchanged by time: the same
    // second is not enough for a file emptied or rewritten within it, which
    // has another size or other nanoseconds (where the file system keeps
    // them; it gives 0 on both sides otherwise). A record that knows no
    // size (stored before sizes were kept) goes by the seconds alone.
    bool sameVersionAs(const pxFileStamp& now) const {
        if (seconds != now.seconds)
            return false;
        return size == FileReference::UnknownSize || (size == now.size && nanoseconds == now.nanoseconds);
    }

    // Sets the three fields; inside the caller's edit of the file reference.
    void storeIn(const FileReferencePtr& file) const {
        file->setLastModified(seconds);
        file->setLastModifiedNanoseconds(nanoseconds);
        file->setSize(size);
    }
};
