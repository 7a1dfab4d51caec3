/*
 * Judges a referenced file first by its stamp and then, once its checksum has been read, by
 * content.
 */
#include "model/pxFileStateRule.h"

namespace pxFileStateRule {

Verdict decide(const Recorded& recorded, const OnDisk& now, bool force) {
    if (!now.regularFile)
        return Verdict::Missing;
    // With checksumRead set, stamp and force no longer matter, so a second call cannot end in
    // NeedsChecksum.
    if (!now.checksumRead) {
        const bool timeDecides = !force && recorded.state != pxReferenceTypes::Outdated &&
                                 recorded.state != pxReferenceTypes::Missing;
        if (timeDecides && recorded.stamp.sameVersionAs(now.stamp))
            return Verdict::UpToDate;
        return Verdict::NeedsChecksum;
    }
    if (now.checksum == 0)
        return Verdict::Missing;
    if (recorded.checksum == 0 || recorded.checksum == now.checksum)
        return Verdict::UpToDate;
    return Verdict::Outdated;
}

} // namespace pxFileStateRule
