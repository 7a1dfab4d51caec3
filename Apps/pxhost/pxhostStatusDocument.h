#pragma once
#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QVector>
#include <memory>

#include "pxhostJsonWriter.h"
#include "pxhostReferenceRow.h"

// The document of pxhost status --json: project, references, summary and
// exit code. The rows' part can be written as the rows are read, while their
// texts are still shared, and the rest put around it later.
class pxhostStatusDocument {
public:
    // Ready for the rows' part, count rows long.
    explicit pxhostStatusDocument(int count);
    ~pxhostStatusDocument();
    void addRow(const pxhostReferenceRow& row);
    // The rows' part as written so far.
    QByteArray takeRows();

    // The whole document in pieces that make it when written one after the
    // other; rowsPart is the rows' part written with the rows, or empty to
    // have it written from rows now.
    static QByteArrayList assemble(const QString& project, int exitCode, const pxhostCounts& counted,
                                   const QVector<pxhostReferenceRow>& rows, const QByteArray& rowsPart);

private:
    class RowRuns;
    std::unique_ptr<RowRuns> runs;
    pxhostJsonWriter json;
};
