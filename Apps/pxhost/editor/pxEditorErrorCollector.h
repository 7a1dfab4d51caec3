#pragma once
#include <QStringList>

// Collects the host log's errors while it lives, so that an
// action's failure reaches the person at the window and not only the log.
// Every line still goes to the standard error stream. One at a time.
class pxEditorErrorCollector {
public:
    pxEditorErrorCollector();
    ~pxEditorErrorCollector();
    pxEditorErrorCollector(const pxEditorErrorCollector&) = delete;
    pxEditorErrorCollector& operator=(const pxEditorErrorCollector&) = delete;

    QStringList errors() const { return m_errors; }

private:
    QStringList m_errors;
};
