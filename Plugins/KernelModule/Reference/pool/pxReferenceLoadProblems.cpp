#include "pool/pxReferenceLoadProblems.h"

#include <unordered_map>

namespace {

struct Problem {
    pxReferenceTypes::LoadProblem kind = pxReferenceTypes::NoLoadProblem;
    std::string reason;
};

// By core id: ids are never handed out twice, so a record of a core that is
// gone can name no other; such records are dropped as new ones come.
std::unordered_map<osg::UInt32, Problem>& problems() {
    static std::unordered_map<osg::UInt32, Problem> table;
    return table;
}

void dropRecordsOfGoneCores() {
    auto& table = problems();
    for (auto it = table.begin(); it != table.end();)
        it = osg::FieldContainerFactory::the()->getContainer(it->first) ? std::next(it) : table.erase(it);
}

void set(ExtReferencePtr const& core, pxReferenceTypes::LoadProblem kind, std::string const& reason) {
    if (core == osg::NullFC)
        return;
    auto& table = problems();
    // Now and then, so that a long session does not keep every record.
    if (table.size() >= 64 && (table.size() & (table.size() - 1)) == 0)
        dropRecordsOfGoneCores();
    table[core->getId()] = Problem{kind, reason};
}

} // namespace

void pxReferenceLoadProblems::setUnreadable(ExtReferencePtr const& core, std::string const& reason) {
    set(core, pxReferenceTypes::UnreadableFile, reason);
}

void pxReferenceLoadProblems::setCycle(ExtReferencePtr const& core, std::string const& chain) {
    set(core, pxReferenceTypes::ReferenceCycle, chain);
}

void pxReferenceLoadProblems::clear(ExtReferencePtr const& core) {
    if (core != osg::NullFC && !problems().empty())
        problems().erase(core->getId());
}

pxReferenceTypes::LoadProblem pxReferenceLoadProblems::get(ExtReferencePtr const& core, std::string& reason) {
    reason.clear();
    if (core == osg::NullFC)
        return pxReferenceTypes::NoLoadProblem;
    const auto found = problems().find(core->getId());
    if (found == problems().end())
        return pxReferenceTypes::NoLoadProblem;
    reason = found->second.reason;
    return found->second.kind;
}
