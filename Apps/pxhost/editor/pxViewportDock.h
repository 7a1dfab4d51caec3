#pragma once
#include <QDockWidget>

class QAction;
class pxViewportWidget;

// The 3D view in a dock of the editor's window, with its tools: the
// file-state view, the orthographic projection and framing.
class pxViewportDock : public QDockWidget {
    Q_OBJECT
public:
    explicit pxViewportDock(QWidget* parent = nullptr);

    pxViewportWidget* viewport() const { return m_viewport; }
    QAction* fileStateAction() const { return m_fileState; }
    QAction* orthographicAction() const { return m_orthographic; }

private:
    pxViewportWidget* m_viewport;
    QAction* m_fileState;
    QAction* m_orthographic;
};
