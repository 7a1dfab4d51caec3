#pragma once
#include <QStringList>

// Collects the host log's error lines while it lives, so that the reason of
// a failure can be told to the person (a report line, a message box) and not
// only written to the log. Lines still go to the standard error stream as
// pxhost writes them (information lines only when asked for here and by
// --verbose). One at a time: it takes the log's sink.
class pxhostErrorCollector {
public:
    explicit pxhostErrorCollector(bool echoInfo = true);
    ~pxhostErrorCollector();
    pxhostErrorCollector(const pxhostErrorCollector&) = delete;
    pxhostErrorCollector& operator=(const pxhostErrorCollector&) = delete;

    const QStringList& errors() const { return m_errors; }

private:
    QStringList m_errors;
};
