#include "pxEditorInterface.h"

#include "Kernel/pxInterfaceFactory.h"
#include "Scene/pxTypeConverter.h"
#include "model/pxReferenceInterface.h"

pxReferenceInterface* pxEditorInterface::get() {
    // Kept once found: the module's interface object lives as long as the module.
    static pxReferenceInterface* found = nullptr;
    if (!found)
        found = pxInterfaceFactory::the().get<pxReferenceInterface>();
    return found;
}

QString pxEditorInterface::referenceLabel(quint32 nodeId) {
    pxReferenceInterface* referenceInterface = get();
    if (!referenceInterface)
        return QString();
    return QString::fromStdString(
        referenceInterface->getReferenceLabel(pxTypeConverter::convertNode(pxdNode(nodeId))));
}

int pxEditorInterface::loadProblem(quint32 nodeId, QString& reason) {
    reason.clear();
    pxReferenceInterface* referenceInterface = get();
    if (!referenceInterface)
        return pxReferenceTypes::NoLoadProblem;
    std::string why;
    const int problem =
        referenceInterface->getLoadProblem(pxTypeConverter::convertNode(pxdNode(nodeId)), why);
    reason = QString::fromStdString(why);
    return problem;
}

QString pxEditorInterface::nameWithLabel(const QString& name, const QString& label) {
    // The name is the user's text and must not be read as markup; the label is
    // the module's markup and is shown as it is.
    const QString escaped = name.toHtmlEscaped();
    return label.isEmpty() ? escaped : escaped + QStringLiteral(" ") + label;
}
