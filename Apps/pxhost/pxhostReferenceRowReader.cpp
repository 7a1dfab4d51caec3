#include "pxhostReferenceRowReader.h"

#include "pxReferenceInterface.h"
#include "pxhostLabels.h"

namespace {

const QString& kindName(bool smart, bool source) {
    static const QString both("smart+source"), smartOnly("smart"), sourceOnly("source");
    return smart && source ? both : smart ? smartOnly : sourceOnly;
}

} // namespace

const QString& pxhostReferenceRowReader::sharedText(const std::string& utf8) {
    auto known = texts.find(utf8);
    if (known == texts.end())
        known = texts.emplace(utf8, QString::fromStdString(utf8)).first;
    return known->second;
}

pxhostFileRow pxhostReferenceRowReader::fileRow(const osg::FileReferencePtr& file) {
    pxhostFileRow row;
    if (file == osg::NullFC)
        return row;
    row.present = true;
    row.path = sharedText(file->getPath());
    row.relativePath = sharedText(file->getRelativePath());
    row.state = pxReferenceTypes::FileState(file->getState());
    return row;
}

void pxhostReferenceRowReader::read(const pxhostReferenceEntry& entry, pxhostReferenceRow& row) {
    // The parts that come from the scene alone: plain reads of nodes, cores
    // and file references.
    const osg::ExtReference* core = pxhostReferenceCore(entry.node);
    row.depth = entry.depth;
    row.name = QString::fromStdString(entry.node->getName());
    row.loaded = core->getState() == pxReferenceTypes::Loaded;
    row.smart = fileRow(core->getSmartFile());
    row.source = fileRow(core->getSourceFile());
    row.kind = kindName(row.smart.present, row.source.present);
    if (row.smart.present) {
        std::string why;
        switch (references->getLoadProblem(entry.node, why)) {
        case pxReferenceTypes::UnreadableFile:
            row.smart.unreadable = why.empty() ? QString("it cannot be read") : QString::fromStdString(why);
            break;
        case pxReferenceTypes::ReferenceCycle:
            row.cycle = QString::fromStdString(why);
            break;
        default:
            break;
        }
    }
    const std::string label = references->getReferenceLabel(entry.node);
    auto known = labels.find(label);
    if (known == labels.end()) {
        const QString rich = QString::fromStdString(label);
        known = labels.emplace(label, LabelTexts{rich, terminalText(rich, false), labelColour(rich)}).first;
    }
    row.richLabel = known->second.rich;
    row.label = known->second.plain;
    row.labelColor = known->second.colour;
    row.changed = entry.mayBeChanged && references->isChanged(entry.node);
}
