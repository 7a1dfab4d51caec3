// The file-state rule alone: what the record knows and what the disk says,
// case by case, without a file or a scene.
#include <gtest/gtest.h>

#include "model/pxFileStateRule.h"

namespace {

using pxFileStateRule::Verdict;

// Shared by the recorded stamps and the stamps on disk, so that a row can move a file into another
// second by adding 1.
constexpr osg::UInt64 seconds = 1600000000;

pxFileStamp stampOf(osg::UInt64 s, osg::UInt32 ns, osg::UInt64 size) {
    pxFileStamp stamp;
    stamp.seconds = s;
    stamp.nanoseconds = ns;
    stamp.size = size;
    return stamp;
}

// The rows fill this by position, so the field order is part of the table. The recorded state and
// checksum have the same type, and swapping them would still compile.
struct RuleCase {
    const char* name;
    pxFileStamp recordedStamp;
    osg::UInt32 recordedState;
    // 0 means none was recorded: against 8 on disk it gives up to date, while a recorded 7 gives
    // outdated.
    osg::UInt32 recordedChecksum;
    bool regularFile;
    pxFileStamp stampNow;
    // While this is false the rule may answer NeedsChecksum; the rows that set it expect a final
    // verdict.
    bool checksumRead;
    // Counts only with checksumRead set. A 0 is then a failed read, and the file is missing.
    osg::UInt32 checksumNow;
    bool force;
    Verdict expected;
};

// In the rows a bare UpToDate is the recorded state, and Verdict::UpToDate is the answer expected
// for it.
TEST(FileStateRuleTable, DecidesFromTheRecordAndTheDisk) {
    using namespace pxReferenceTypes;
    // Every part is nonzero, so a row can change just one: 501 nanoseconds or size 101 is enough
    // to need the checksum.
    const pxFileStamp known = stampOf(seconds, 500, 100);
    // Without a recorded size the seconds alone decide: 900 nanoseconds and size 42 on disk still
    // match.
    const pxFileStamp noSize = stampOf(seconds, 0, FileReference::UnknownSize);
    const RuleCase cases[] = {
        // No regular file, or one that cannot be read: missing, whatever was recorded.
        {"noFile", known, UpToDate, 7, false, pxFileStamp(), false, 0, false, Verdict::Missing},
        {"noFileForced", known, Outdated, 7, false, pxFileStamp(), false, 0, true, Verdict::Missing},
        {"unreadable", known, UpToDate, 7, true, stampOf(seconds + 1, 0, 100), true, 0, false,
         Verdict::Missing},
        // The stamp of the recorded version: up to date without a read.
        {"sameStamp", known, UpToDate, 7, true, known, false, 0, false, Verdict::UpToDate},
        {"sameStampIgnored", known, Ignored, 7, true, known, false, 0, false, Verdict::UpToDate},
        {"sameSecondNoSizeRecorded", noSize, UpToDate, 7, true, stampOf(seconds, 900, 42), false, 0, false,
         Verdict::UpToDate},
        // Anything else needs the checksum.
        {"otherSecond", known, UpToDate, 7, true, stampOf(seconds + 1, 500, 100), false, 0, false,
         Verdict::NeedsChecksum},
        {"sameSecondOtherSize", known, UpToDate, 7, true, stampOf(seconds, 500, 101), false, 0, false,
         Verdict::NeedsChecksum},
        {"sameSecondOtherNanoseconds", known, UpToDate, 7, true, stampOf(seconds, 501, 100), false, 0, false,
         Verdict::NeedsChecksum},
        {"sameStampOutdated", known, Outdated, 7, true, known, false, 0, false, Verdict::NeedsChecksum},
        {"sameStampMissing", known, Missing, 7, true, known, false, 0, false, Verdict::NeedsChecksum},
        {"sameStampForced", known, UpToDate, 7, true, known, false, 0, true, Verdict::NeedsChecksum},
        // With the checksum read.
        {"sameChecksum", known, Outdated, 7, true, known, true, 7, false, Verdict::UpToDate},
        {"otherChecksum", known, UpToDate, 7, true, stampOf(seconds + 1, 0, 100), true, 8, false,
         Verdict::Outdated},
        {"noChecksumRecorded", pxFileStamp(), Missing, 0, true, known, true, 8, false, Verdict::UpToDate},
        {"backWithOtherContent", pxFileStamp(), Missing, 7, true, known, true, 8, false, Verdict::Outdated},
    };
    for (const RuleCase& c : cases) {
        // Names the row in a failure message, as all rows share the one expectation below.
        SCOPED_TRACE(c.name);
        pxFileStateRule::Recorded recorded;
        recorded.stamp = c.recordedStamp;
        recorded.state = c.recordedState;
        recorded.checksum = c.recordedChecksum;
        pxFileStateRule::OnDisk now;
        now.regularFile = c.regularFile;
        now.stamp = c.stampNow;
        now.checksumRead = c.checksumRead;
        now.checksum = c.checksumNow;
        EXPECT_EQ(pxFileStateRule::decide(recorded, now, c.force), c.expected);
    }
}

} // namespace
