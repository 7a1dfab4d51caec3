#pragma once
#include <QString>
#include <QtGlobal>

class pxReferenceInterface;

// The module's in-process interface as the editor uses it: the coloured file
// label of a reference and the export of smart references.
class pxEditorInterface {
public:
    // Null while the module is not loaded.
    static pxReferenceInterface* get();

    // The label as the module builds it (rich text); empty for a node that
    // is no reference or when the module is not loaded.
    static QString referenceLabel(quint32 nodeId);
    // Why the module left the reference unloaded at its last load attempt
    // (its file cannot be read, or a reference cycle); reason gets the text.
    static int loadProblem(quint32 nodeId, QString& reason);
    // The node's name as plain text followed by the label as it is.
    static QString nameWithLabel(const QString& name, const QString& label);
};
