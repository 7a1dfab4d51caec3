/*
 * Fills a reference row from two places: the scene's nodes and file references, then the reference
 * module, which is asked for load problems, labels and changes. Texts pass through two caches that
 * live as long as the reader, so repeated paths and labels are converted once.
 */
#include "pxhostReferenceRowReader.h"

#include "DataObjects/pxdReferenceNode.h"
#include "Scene/pxTypeConverter.h"
#include "model/pxReferenceInterface.h"
#include "pxhostLabels.h"

namespace {

// The strings are static, so every row's kind shares one of three texts.
const QString& kindName(bool smart, bool source) {
    static const QString both("smart+source"), smartOnly("smart"), sourceOnly("source");
    return smart && source ? both : smart ? smartOnly : sourceOnly;
}

} // namespace

// The returned reference stays good while the reader lives: an unordered_map does not move its
// elements when it grows, and nothing is erased here.
const QString& pxhostReferenceRowReader::sharedText(const std::string& utf8) {
    auto known = texts.find(utf8);
    if (known == texts.end())
        known = texts.emplace(utf8, QString::fromStdString(utf8)).first;
    return known->second;
}

// A null file gives the default row, with present false and NoFileReference. The fields on finding
// a file again are not filled here.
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

// The node must carry a reference core, as it is used without a check. Pass a fresh row: cycle is
// set when there is one but not cleared otherwise.
void pxhostReferenceRowReader::read(const pxhostReferenceEntry& entry, pxhostReferenceRow& row,
                                    pxhostReferenceRowDetails* details) {
    // The parts that come from the scene alone: plain reads of nodes, cores
    // and file references.
    const osg::ExtReference* core = pxhostReferenceCore(entry.node);
    row.depth = entry.depth;
    row.name = QString::fromStdString(entry.node->getName());
    row.loaded = core->getState() == pxReferenceTypes::Loaded;
    row.smart = fileRow(core->getSmartFile());
    row.source = fileRow(core->getSourceFile());
    // Needs both file rows, so it comes after them.
    row.kind = kindName(row.smart.present, row.source.present);
    // Only a smart reference is loaded from a file; the tree asks of every one.
    if (row.smart.present || details) {
        std::string why;
        const pxReferenceTypes::LoadProblem problem = references->getLoadProblem(entry.node, why);
        if (details) {
            details->loadProblem = problem;
            details->loadReason = QString::fromStdString(why);
        }
        // A reference without a smart file counts as having no load problem here, so its row stays
        // unmarked even when details received one.
        switch (row.smart.present ? problem : pxReferenceTypes::NoLoadProblem) {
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
    // Keyed by the label as the module gives it, so labels differing only in colour get separate
    // entries.
    auto known = labels.find(label);
    if (known == labels.end()) {
        const QString rich = QString::fromStdString(label);
        known = labels.emplace(label, LabelTexts{rich, terminalText(rich, false), labelColour(rich)}).first;
    }
    row.richLabel = known->second.rich;
    row.label = known->second.plain;
    row.labelColor = known->second.colour;
    // The module is asked only when the entry may be changed; otherwise the row says unchanged
    // without a call.
    row.changed = entry.mayBeChanged && references->isChanged(entry.node);
    if (details) {
        // In the data object's words: its owners and dates as the host's
        // lists show them.
        const pxdReferenceNode node(pxTypeConverter::convertNode(entry.node));
        details->changedInside = node.isSubReferenceChanged();
        // Owner and date of an absent file keep their defaults: an empty text and an invalid date.
        if (row.smart.present) {
            details->smartOwner = node.getSmartOwner();
            details->smartLastModified = node.getSmartLastModified();
        }
        if (row.source.present) {
            details->sourceOwner = node.getSourceOwner();
            details->sourceLastModified = node.getSourceLastModified();
        }
    }
}
