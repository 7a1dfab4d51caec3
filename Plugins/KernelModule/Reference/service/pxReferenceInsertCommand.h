#pragma once

#include "model/pxReferenceModel.h"
#include "service/pxReferenceContentRecord.h"
#include "service/pxReferenceStepCommand.h"

// Puts a new smart reference at a node's place among its parent's children
// and moves the node under it, as one step ("Insert Smart Reference").
//
// Undo puts the node back and the reference where it was made. It does
// nothing while the parent's content went with an unload or a load (the
// node would land in an unloaded reference, or next to the copy read from
// the file), or while the reference shows content that a load of its own
// file brought (the node would be shown twice). A reference that was only
// unloaded gives the node back: that keeps what the unload let go of.
//
// Redo needs the parent's content as the undo left it, and the reference
// loaded with the content it had then: otherwise the node would go into an
// unloaded reference, or away from the copy that now shows it.
class pxReferenceInsertCommand : public pxReferenceStepCommand {
public:
    pxReferenceInsertCommand(const NodePtr& parent, const NodePtr& node, const NodePtr& reference);

protected:
    bool canApply(bool redo, QString& why) const override;
    void applied(bool redo) override;

private:
    NodePtr parentNode;
    NodePtr movedNode;
    NodePtr referenceNode;
    pxReferenceContentRecord place;
    // The new reference's own content as the last apply left it.
    pxReferenceContentRecord inserted;
};
