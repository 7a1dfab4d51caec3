#pragma once
#include "pxdReferenceNode.h"

// The module's implementation of the host's reference node data object.
// Built so far: the state queries, the smart path, creating and removing the
// smart file reference, and loading and unloading the smart reference. The
// other operations are not built yet; the host's forwarding answers them
// with its neutral value.
class pxdReferenceNodeImpl : public pxdReferenceNode {
    Q_OBJECT
public:
    pxdReferenceNodeImpl() = default;

    bool hasSourceReference() const override;
    bool hasSmartReference() const override;
    bool isLoaded() const override;
    bool isChanged() const override;
    void createSmartReference() override;
    void removeSmartReference() override;
    void unload() override;
    void loadSmartReference() override;
    pxReferenceTypes::State getState() const override;
    // Until the exporter exists: saves the smart references of the sub-tree
    // that have a path, nested ones first; it proposes no path.
    void saveSmartReference() override;
    void setSmartPath(const QString& path) override;
    QString getSmartPath() const override;
};
