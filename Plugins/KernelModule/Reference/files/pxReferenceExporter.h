#pragma once
#include <QSet>
#include <QString>

#include "OpenSG/OSGRefPtr.h"
#include "model/ExportSettings.h"
#include "model/pxReferenceModel.h"

class pxReferenceNode;

// Writes every smart reference of a sub-tree to its file, nested ones before
// every file that holds them. References without a path get one that no
// other reference, the project and no file on disk has. Built for one
// sub-tree, run once and dropped; main thread only.
class pxReferenceExporter {
public:
    pxReferenceExporter(NodePtr const& root, ExportSettings const& settings);
    virtual ~pxReferenceExporter();

    void run();

private:
    QString createFilePath(pxReferenceNode* reference);
    QString makeUnique(QString const& base) const;
    bool isTaken(QString const& candidate) const;
    void collectTakenPaths(std::vector<NodePtr> const& collected);

    ExportSettings settings;
    osg::RefPtr<osg::Node> root;
    // Cleaned absolute paths: those handed out in this run, those of every
    // smart reference there is, and the project and master file.
    QSet<QString> takenPaths;
};
