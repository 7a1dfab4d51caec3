/*
 * Builds the dock's toolbar and viewport and ties them together by signals. A click on a tool goes
 * straight to a slot of the viewport, and a mode set on the viewport itself comes back to the
 * button through modeChanged.
 */
#include "pxViewportDock.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

#include "pxViewportWidget.h"

pxViewportDock::pxViewportDock(QWidget* parent)
    : QDockWidget(tr("3D View"), parent), m_viewport(new pxViewportWidget) {
    setObjectName("viewport");
    auto* tools = new QToolBar;
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_fileState = tools->addAction(tr("File State"));
    m_fileState->setCheckable(true);
    m_fileState->setToolTip(tr("Tint each reference's content by the state of its file; stripes mark "
                               "content with unsaved changes"));
    // Connected before the button is checked below, since that toggled signal is what puts the
    // viewport into file-state mode.
    connect(m_fileState, &QAction::toggled, m_viewport, &pxViewportWidget::setFileStateMode);
    // No endless loop with the connection above: setChecked() emits nothing when the state stays
    // the same.
    connect(m_viewport, &pxViewportWidget::modeChanged, m_fileState, [this](pxViewportRenderer::Mode mode) {
        m_fileState->setChecked(mode == pxViewportRenderer::FileStateMode);
    });
    // The editor is about the files: its view opens on their states.
    m_fileState->setChecked(true);
    m_orthographic = tools->addAction(tr("Orthographic"));
    m_orthographic->setCheckable(true);
    connect(m_orthographic, &QAction::toggled, m_viewport, &pxViewportWidget::setOrthographic);
    tools->addSeparator();
    QAction* all = tools->addAction(tr("Frame All"), m_viewport, &pxViewportWidget::frameAll);
    all->setToolTip(tr("Frame everything (Home)"));
    QAction* selection =
        tools->addAction(tr("Frame Selection"), m_viewport, &pxViewportWidget::frameSelection);
    selection->setToolTip(tr("Frame the selected references (F)"));

    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(m_viewport, 1);
    // The dock now owns content, and through its layout the toolbar and the viewport, both created
    // without a parent.
    setWidget(content);
}
