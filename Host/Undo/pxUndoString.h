#pragma once

#include <QByteArray>
#include <QString>

// An undo text and its translation context. The untranslated text is kept
// so that the visible text follows the installed translators.
class pxUndoString {
public:
    pxUndoString(const char* text, const QString& context);

    QString text() const;
    QString context() const { return m_context; }
    const char* source() const { return m_text.constData(); }

private:
    QByteArray m_text;
    QString m_context;
};
