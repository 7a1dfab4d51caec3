/*
 * Announces changed source files in a running session and reloads them when the user types r. Two
 * events drive it: the service's referencesChanged signal leads to lookForChanges, and readable
 * standard input leads to readInput, which calls reloadOutdated for a line r. m_offered links the
 * two paths: it holds the ids of announced nodes, and a node taken out of it can be announced
 * again.
 */
#include "pxhostReloadOffer.h"

#include <QSocketNotifier>
#include <unistd.h>
#include <vector>

#include "Ext/ExtReference.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Services/pxReferenceTypes.h"
#include "pxhostConsole.h"
#include "pxhostSourceFiles.h"

using osg::NodePtr;

namespace {

// Accepts a null node, on which reloadOutdated relies when it passes converted references straight
// in.
bool isOutdatedSource(const NodePtr& node) {
    auto* core = node == osg::NullFC ? nullptr : dynamic_cast<osg::ExtReference*>(node->coreRaw());
    return core && core->getSourceFile() != osg::NullFC &&
           core->getSourceFile()->getState() == pxReferenceTypes::Outdated;
}

} // namespace

pxhostReloadOffer::pxhostReloadOffer(pxReferenceService* service, Print print, QObject* parent)
    : QObject(parent), m_service(service), m_print(std::move(print)) {
    connect(service, &pxReferenceService::referencesChanged, this, [this] { lookForChanges(); });
    m_input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(m_input.get(), &QSocketNotifier::activated, this, [this] { readInput(); });
}

// Defined here because unique_ptr needs the complete QSocketNotifier, which the header only
// declares.
pxhostReloadOffer::~pxhostReloadOffer() = default;

void pxhostReloadOffer::lookForChanges() {
    for (const pxdReferenceNode& reference : m_service->getSceneReferences()) {
        NodePtr node = pxTypeConverter::convertNode(reference);
        if (node == osg::NullFC)
            continue;
        // Erasing re-arms the announcement; insert().second is true just the first time, so
        // repeated signals for an unchanged state stay silent.
        if (!isOutdatedSource(node)) {
            m_offered.erase(node->getId());
        } else if (m_offered.insert(node->getId()).second) {
            m_print(
                QString("source file changed: %1 (%2); type r and Enter to reload the outdated references")
                    .arg(pxhostConsole::printable(QString::fromStdString(pxNodeUtils::getName(node))),
                         pxhostConsole::printable(pxhostSourceFiles::sourcePath(node))));
        }
    }
}

void pxhostReloadOffer::readInput() {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
    // At end of input the descriptor stays readable, so an enabled notifier would fire without
    // pause.
    if (n <= 0) {
        // End of input (or none to read from): nothing more will come.
        m_input->setEnabled(false);
        return;
    }
    m_pending.append(buffer, int(n));
    int end;
    // Input arrives in pieces: if one read brings r, a newline and another r, the first line
    // triggers a reload and the second r waits in m_pending for its newline.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        // The newline goes too; left in place, it would be found at index 0 again and the loop
        // would not end.
        m_pending.remove(0, end + 1);
        if (line == "r")
            reloadOutdated();
    }
}

void pxhostReloadOffer::reloadOutdated() {
    QList<pxdReferenceNode> outdated;
    for (const pxdReferenceNode& reference : m_service->getSceneReferences()) {
        if (isOutdatedSource(pxTypeConverter::convertNode(reference)))
            outdated.append(reference);
    }
    if (outdated.isEmpty()) {
        m_print("nothing to reload: no source file changed; nothing was saved");
        return;
    }
    const QList<pxdReferenceNode> reloaded = m_service->reimportReferences(outdated);
    for (const pxdReferenceNode& reference : reloaded) {
        NodePtr node = pxTypeConverter::convertNode(reference);
        // Forgotten here as well, so a later change is announced even if no signal came while the
        // node was up to date.
        m_offered.erase(node->getId());
        m_print("reloaded " +
                pxhostConsole::printable(pxhostSourceFiles::describeLine(pxhostSourceFiles::describe(node))));
    }
    if (reloaded.size() < outdated.size())
        m_print(QString("%1 of %2 reference(s) could not be reloaded (see the error above)")
                    .arg(outdated.size() - reloaded.size())
                    .arg(outdated.size()));
    if (reloaded.isEmpty()) {
        m_print("nothing was saved");
        return;
    }
    if (!m_save) {
        m_print("nothing was saved: the watched files belong to no project; the new content is in "
                "this session only");
        return;
    }
    QString saved, reason;
    if (m_save(saved, reason))
        m_print("saved " + pxhostConsole::printable(saved));
    else
        m_print("nothing was saved: " + pxhostConsole::printable(reason));
}
