#pragma once
#include <QColor>
#include <QList>
#include <QMatrix4x4>
#include <QObject>
#include <QSet>
#include <QVector3D>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OpenSG/OSGNode.h"

// An axis-aligned box; empty until a point is added.
struct pxViewportBounds {
    QVector3D min{1, 1, 1};
    QVector3D max{-1, -1, -1};

    bool isEmpty() const { return min.x() > max.x(); }
    void add(const QVector3D& point);
    void add(const pxViewportBounds& other);
    QVector3D center() const { return (min + max) * 0.5f; }
    float radius() const { return isEmpty() ? 0.0f : (max - min).length() * 0.5f; }
};

// The host scene as the 3D view draws it: one item per place of a geometry
// core (clones share the core and so its buffers), with the world matrix,
// the material colour and the reference whose content it is.
//
// The scene follows the host's change notifications: an edit marks what it
// touched (a core's arrays, or the items), and the next call of items()
// brings them up to date. Cores whose arrays changed are kept in a list that
// the renderer takes, so it uploads only those. Main thread only.
class pxViewportScene : public QObject {
    Q_OBJECT
public:
    // What the content of a reference shows in the file-state view: the
    // states of the file label, in its colours.
    enum Tint : quint8 { NoTint, UpToDateTint, OutdatedTint, MissingTint, LockedTint };

    struct Item {
        quint32 geometryId = 0;
        // The node that carries the core here.
        quint32 nodeId = 0;
        // The nearest reference node at or above the item; 0 for none.
        quint32 referenceId = 0;
        QMatrix4x4 world;
        QVector3D colour;
        Tint tint = NoTint;
        // The content of a reference with changes since its last load or save.
        bool changed = false;
        // The node or one above it is selected in the host.
        bool selected = false;
    };

    explicit pxViewportScene(QObject* parent = nullptr);
    ~pxViewportScene() override;

    // The items of the scene as it is now, in scene order.
    const std::vector<Item>& items();
    // Increases whenever items() gives a new list.
    quint64 revision() const { return m_revision; }
    // The geometry cores edited since the last call, whose buffers are stale.
    std::vector<quint32> takeEditedGeometries();

    // The bounds of every item, or of those of the host's selection.
    pxViewportBounds bounds() { return boundsOf(false); }
    pxViewportBounds selectionBounds() { return boundsOf(true); }

    // The host's selection (node ids); items at or below them are highlighted.
    void setSelection(const QList<unsigned int>& ids);

    // The colour of a tint: the palette of the reference labels.
    static QColor tintColor(Tint tint);

    // Whether items() has to walk the scene again.
    bool isStale() const { return m_stale; }

signals:
    // Something that the view shows changed; items() has the new state.
    void changed();

private:
    void onEdit(osg::FieldContainer* container, osg::BitVector mask, osg::UInt32 origin);
    void markStale();
    void rebuild();
    pxViewportBounds localBounds(const osg::Node* geometryNode);
    pxViewportBounds boundsOf(bool selectedOnly);

    int m_listener = 0;
    bool m_stale = true;
    bool m_announced = false;
    quint64 m_revision = 0;
    std::vector<Item> m_items;
    std::unordered_set<quint32> m_edited;
    QSet<unsigned int> m_selection;
    // Bounds of each core's positions, kept until its arrays change.
    std::unordered_map<quint32, pxViewportBounds> m_localBounds;
};
