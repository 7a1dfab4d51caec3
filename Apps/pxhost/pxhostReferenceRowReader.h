#pragma once
#include <QString>
#include <string>
#include <unordered_map>

#include "pxhostReferenceRow.h"
#include "pxhostSceneReferences.h"

class pxReferenceInterface;

// Reads the rows of references from the scene and the module, one read per
// row. Large projects refer to a few files, in a few states, from many
// references: each distinct text is decoded once and the rows read by one
// reader share it (so a writer that knows rows by their texts' data finds
// them again while the reader lives).
class pxhostReferenceRowReader {
public:
    explicit pxhostReferenceRowReader(pxReferenceInterface* references) : references(references) {}

    // Fills row with what the scene and the module tell of entry's reference:
    // depth, name, kind, whether it is loaded, its files with their paths and
    // states, why its smart file cannot be read or is left unloaded as a
    // cycle, its label, and whether its content was changed. With details
    // also what the editor's tree shows beyond that.
    void read(const pxhostReferenceEntry& entry, pxhostReferenceRow& row,
              pxhostReferenceRowDetails* details = nullptr);

private:
    const QString& sharedText(const std::string& utf8);
    pxhostFileRow fileRow(const osg::FileReferencePtr& file);

    // Many references share a label (the same file, the same state): its
    // texts and colour are worked out once.
    struct LabelTexts {
        QString rich, plain, colour;
    };

    pxReferenceInterface* references;
    std::unordered_map<std::string, QString> texts;
    std::unordered_map<std::string, LabelTexts> labels;
};
