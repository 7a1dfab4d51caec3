#include "pxhostProject.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QPair>
#include <algorithm>
#include <unistd.h>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxTypeConverter.h"
#include "model/pxReferenceInterface.h"
#include "pxhostCommandLine.h"
#include "pxhostErrorCollector.h"

using osg::NodePtr;

bool pxhostProject::writeFoundAgainInSmartFiles(QStringList& written, QList<QPair<QString, QString>>& notWritten) {
    pxReferenceInterface* lookup = referenceLookup();
    if (!lookup) {
        notWritten << qMakePair(projectFile, QString("the reference module is not loaded"));
        return false;
    }
    // The references that hold a file found again, by the file they are
    // stored in; the deepest first, so that no file is written before a file
    // it holds.
    struct Holder {
        NodePtr node;
        int depth = 0;
    };
    QHash<QString, Holder> holders;
    for (int i = 0; i < rows.size(); ++i) {
        const pxhostReferenceRow& row = rows[i];
        if (row.inProject || row.storedIn.isEmpty() ||
            (row.smart.previousPath.isEmpty() && row.source.previousPath.isEmpty()))
            continue;
        const NodePtr node = pxTypeConverter::convertNode(pxdNode(rowNodes[i]));
        if (node == osg::NullFC)
            continue;
        for (osg::Node* n = node->parentRaw(); n; n = n->parentRaw()) {
            osg::NodeCore* core = n->coreRaw();
            if (!core || !core->getType().isDerivedFrom(osg::ExtReference::getClassType()))
                continue;
            const osg::FileReferencePtr smart = static_cast<osg::ExtReference*>(core)->getSmartFile();
            if (smart == osg::NullFC || QString::fromStdString(smart->getPath()) != row.storedIn)
                continue;
            Holder& holder = holders[row.storedIn];
            if (holder.node == osg::NullFC) {
                int depth = 0;
                for (osg::Node* above = n->parentRaw(); above; above = above->parentRaw())
                    depth += pxhostReferenceCore(NodePtr(above)) != nullptr;
                holder = Holder{NodePtr(n), depth};
            }
            break;
        }
    }
    QList<QPair<QString, Holder>> order;
    for (auto it = holders.constBegin(); it != holders.constEnd(); ++it)
        order << qMakePair(it.key(), it.value());
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second.depth != b.second.depth ? a.second.depth > b.second.depth : a.first < b.first;
    });
    // A file holds the whole content below it, nested references' included:
    // written around one that could not be written, it would carry that
    // file's repaired paths as a copy and say the inner file was repaired
    // while the inner file on disk still says the old ones. Such a file is
    // left as it is; every other one is written.
    QHash<QString, QString> failed; // file -> why
    for (const auto& holder : order) {
        QString blockedBy;
        if (!failed.isEmpty())
            osg::traverse(holder.second.node, [&](NodePtr& n) {
                if (n == holder.second.node)
                    return osg::Action::Continue;
                const osg::ExtReference* core = pxhostReferenceCore(n);
                if (!core || core->getSmartFile() == osg::NullFC)
                    return osg::Action::Continue;
                const QString path = QString::fromStdString(core->getSmartFile()->getPath());
                if (!failed.contains(path))
                    return osg::Action::Continue;
                blockedBy = path;
                return osg::Action::Quit;
            });
        if (!blockedBy.isEmpty()) {
            const QString why = QString("it holds %1, which could not be written").arg(blockedBy);
            failed.insert(holder.first, why);
            notWritten << qMakePair(holder.first, why);
            continue;
        }
        pxhostErrorCollector collector(false);
        if (!lookup->saveSmartReference(holder.second.node)) {
            const QString why = collector.errors().isEmpty() ? QString("the save failed") : collector.errors().last();
            failed.insert(holder.first, why);
            notWritten << qMakePair(holder.first, why);
            continue;
        }
        written << holder.first;
    }
    return failed.isEmpty();
}

bool pxhostProject::saveAs(const QString& path, QString& reason) {
    const QString file = QFileInfo(path).absoluteFilePath();
    if (file != projectFile)
        onDisk = OnDisk::Unknown;
    projectFile = file;
    return save(reason);
}

void pxhostProject::startNew(const QString& path) {
    projectFile = QFileInfo(path).absoluteFilePath();
    onDisk = OnDisk::Absent;
}

namespace {

// Who holds lock, as far as the lock file tells.
QString holderOf(const QLockFile& lock) {
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return QStringLiteral("another program");
    return QStringLiteral("%1 (process %2 on %3)")
        .arg(application.isEmpty() ? QStringLiteral("a program") : application)
        .arg(pid)
        .arg(host.isEmpty() ? QStringLiteral("this machine") : host);
}

} // namespace

QString pxhostProject::lockFileFor(const QString& projectFile) {
    const QFileInfo info(projectFile);
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray suffix = ".lock";
    const long limit = ::pathconf(QFile::encodeName(info.absolutePath()).constData(), _PC_NAME_MAX);
    const int fits = limit > 0 ? int(limit) : 255;
    if (name.size() + suffix.size() <= fits)
        return projectFile + QString::fromLatin1(suffix);
    // Every writer of this project must meet at the same lock file: the
    // name's first bytes (whole characters) and a hash of all of it.
    const QByteArray hash = QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(12);
    int cut = fits - suffix.size() - hash.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return info.dir().filePath(QFile::decodeName(name.left(cut) + '~' + hash + suffix));
}

bool pxhostProject::save(QString& reason) {
    pxReferenceInterface* lookup = referenceLookup();
    if (!lookup) {
        reason = "the reference module is not loaded";
        return false;
    }
    // One writer at a time; a lock left by a program that has ended is taken over.
    QLockFile lock(lockFileFor(projectFile));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(10000) && lock.error() == QLockFile::LockFailedError) {
        reason = QStringLiteral("%1 is being saved by %2; not saved, try again when it is done")
                     .arg(projectFile, holderOf(lock));
        return false;
    }
    // (A folder where no lock file can be made is left to the save itself to report.)
    const std::string utf8File = projectFile.toUtf8().toStdString();
    const pxFileIdentity now = pxFileIdentity::ofPath(utf8File);
    // (A project file removed meanwhile holds nobody's edit: it is written again.)
    if (onDisk == OnDisk::Opened && now.isValid() && !now.isSameFileAndContent(openedIdentity)) {
        reason = QStringLiteral("%1 was changed on disk by another program since it was opened; not saved, "
                                "so that neither edit is lost: open it again and repeat the change")
                     .arg(projectFile);
        return false;
    }
    if (onDisk == OnDisk::Absent && now.isValid()) {
        reason = QStringLiteral("%1 was made by another program meanwhile; not saved over it, so that its "
                                "content is not lost: run the command again")
                     .arg(projectFile);
        return false;
    }
    // The module's progress remarks are not news for a report.
    pxhostErrorCollector collector(false);
    const bool saved = lookup->saveProjectWithoutSubReferences(utf8File);
    if (!saved) {
        const QString problem = pxhostWriteProblem(projectFile);
        reason = !collector.errors().isEmpty() ? collector.errors().last()
                 : !problem.isEmpty()          ? problem
                                               : QString("it could not be written");
        return false;
    }
    // This save is the version a later save must find.
    openedIdentity = pxFileIdentity::ofPath(utf8File);
    onDisk = openedIdentity.isValid() ? OnDisk::Opened : OnDisk::Unknown;
    return true;
}
