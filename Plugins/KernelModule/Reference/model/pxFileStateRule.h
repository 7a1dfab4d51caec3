#pragma once
#include "model/pxFileStamp.h"
#include "model/pxReferenceModel.h"

// The one rule that gives a referenced file its state, for the background
// check and for a node's own look at its files alike. Pure: the caller stats
// the file, and reads its checksum only when the rule asks for it.
namespace pxFileStateRule {

// What a record holds of the file since it was last compared.
struct Recorded {
    pxFileStamp stamp;
    osg::UInt32 state = pxReferenceTypes::UpToDate;
    osg::UInt32 checksum = 0; // 0: none recorded yet
};

// What the disk says now.
struct OnDisk {
    // A regular file stands at the path; a folder, a pipe, a device or a
    // socket in its place counts as missing.
    bool regularFile = false;
    pxFileStamp stamp;
    bool checksumRead = false;
    osg::UInt32 checksum = 0; // 0: the file could not be read
};

enum class Verdict { UpToDate, Outdated, Missing, NeedsChecksum };

// Missing when no regular file is there or it cannot be read. An unchanged
// stamp (see pxFileStamp::sameVersionAs) keeps the file up to date without a
// read, unless the record says outdated or missing: a file found outdated may
// carry the time of the version before it, and a missing record's time is 0,
// so only the checksum may bring either back. `force` asks for the checksum
// whatever the stamp. A record without a checksum takes the current one and
// is up to date; otherwise the checksums decide.
Verdict decide(const Recorded& recorded, const OnDisk& now, bool force = false);

} // namespace pxFileStateRule
