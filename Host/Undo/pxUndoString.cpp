/*
 * Translates anew at each text() call, whereas a pxUndoCommandBase built from it keeps that
 * moment's result.
 */
#include "Undo/pxUndoString.h"

#include <QCoreApplication>

pxUndoString::pxUndoString(const char* text, const QString& context)
    : m_text(text ? text : ""), m_context(context) {}

QString pxUndoString::text() const {
    const QByteArray context = m_context.toUtf8();
    return QCoreApplication::translate(context.constData(), m_text.constData());
}
