#pragma once
#include <QStringList>

// Collects the host log's error lines while it lives, so that the reason of
// a failure can be told to the person (a report line, a message box) and not
// only written to the log. Lines still go to the standard error stream as
// pxhost writes them (information lines only when asked for here and by
// --verbose). Collectors nest: while one lives, the errors also reach those
// made before it, and the outer one's sink comes back when it ends.
class pxhostErrorCollector {
public:
    explicit pxhostErrorCollector(bool echoInfo = true);
    ~pxhostErrorCollector();
    pxhostErrorCollector(const pxhostErrorCollector&) = delete;
    pxhostErrorCollector& operator=(const pxhostErrorCollector&) = delete;

    const QStringList& errors() const { return m_errors; }

private:
    void install();

    QStringList m_errors;
    bool m_echoInfo;
    pxhostErrorCollector* m_outer;
};
