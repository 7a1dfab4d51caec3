#include "pxhostStatusDocument.h"

#include <array>
#include <functional>
#include <unordered_map>

#include "pxhostStatePresentation.h"

namespace {

// Keys in the order QJsonObject keeps them (sorted), as the writer needs them.
void writeFile(pxhostJsonWriter& json, const pxhostFileRow& file) {
    if (!file.present) {
        json.nullValue();
        return;
    }
    json.beginObject();
    if (!file.foundBy.isEmpty()) {
        json.key("foundBy");
        json.value(file.foundBy);
    }
    json.key("path");
    json.value(file.path);
    if (!file.previousPath.isEmpty()) {
        json.key("previousPath");
        json.value(file.previousPath);
    }
    if (!file.unreadable.isEmpty()) {
        json.key("reason");
        json.value(file.unreadable);
    }
    json.key("relativePath");
    json.value(file.relativePath);
    json.key("state");
    json.asciiValue(file.unreadable.isEmpty() ? pxhostStatePresentation::word(file.state)
                                              : pxhostStatePresentation::unreadableWord());
    json.endObject();
}

// The rows' objects sit in the document's object and its "references" array.
constexpr int rowsDepth = 2;

// Readies json for the rows' part of the document, count rows long.
void startRowsPart(pxhostJsonWriter& json, int count) {
    // About what a row takes, so that the buffer grows seldom.
    json.reserve(512 * count);
    json.startPiece(rowsDepth, true);
}

} // namespace

// Rows of a large project share most of their texts (a few files, labels
// and states): the runs of keys and values that depend on those alone are
// written once per writer and copied for each row that shares them. A run is
// known by where its texts are and how long they are (rows that share a text
// share its data), so that finding it reads no text; equal texts apart only
// cost a run of their own.
class pxhostStatusDocument::RowRuns {
public:
    void write(pxhostJsonWriter& json, const pxhostReferenceRow& row);

private:
    template <std::size_t N> using Key = std::array<quintptr, N>;
    struct KeyHash {
        template <std::size_t N> std::size_t operator()(const Key<N>& key) const {
            std::size_t hash = 0;
            for (quintptr word : key)
                hash = hash * 1000003u ^ std::hash<quintptr>()(word);
            return hash;
        }
    };
    template <std::size_t N> using Runs = std::unordered_map<Key<N>, QByteArray, KeyHash>;

    template <std::size_t N, class Write>
    static void writeRun(Runs<N>& runs, const Key<N>& key, pxhostJsonWriter& json, Write write) {
        const auto known = runs.find(key);
        if (known != runs.end()) {
            json.appendRun(known->second);
            return;
        }
        const int from = json.written();
        write();
        runs.emplace(key, json.writtenSince(from));
    }
    static quintptr where(const QString& text) { return quintptr(text.constData()); }

    Runs<7> middles; // kind to loaded
    Runs<24> tails;  // smart to state
};

void pxhostStatusDocument::RowRuns::write(pxhostJsonWriter& json, const pxhostReferenceRow& row) {
    json.beginObject();
    json.key("changed");
    json.value(row.changed);
    if (!row.cycle.isEmpty()) {
        json.key("cycle");
        json.value(row.cycle);
    }
    json.key("depth");
    json.value(row.depth);
    const Key<7> middle{where(row.kind),       quintptr(row.kind.size()),
                        where(row.label),      quintptr(row.label.size()),
                        where(row.labelColor), quintptr(row.labelColor.size()),
                        quintptr(row.loaded)};
    writeRun(middles, middle, json, [&] {
        json.key("kind");
        json.value(row.kind);
        json.key("label");
        json.value(row.label);
        json.key("labelColor");
        json.valueOrNull(row.labelColor);
        json.key("loaded");
        json.value(row.loaded);
    });
    json.key("name");
    json.value(row.name);
    Key<24> tail;
    std::size_t at = 0;
    for (const pxhostFileRow* file : {&row.smart, &row.source}) {
        tail[at++] = quintptr(file->present);
        tail[at++] = quintptr(file->state);
        for (const QString* text :
             {&file->path, &file->relativePath, &file->previousPath, &file->foundBy, &file->unreadable}) {
            tail[at++] = where(*text);
            tail[at++] = quintptr(text->size());
        }
    }
    writeRun(tails, tail, json, [&] {
        json.key("smart");
        writeFile(json, row.smart);
        json.key("source");
        writeFile(json, row.source);
        json.key("state");
        json.value(row.stateWord());
    });
    json.endObject();
}

pxhostStatusDocument::pxhostStatusDocument(int count) : runs(std::make_unique<RowRuns>()) {
    startRowsPart(json, count);
}

pxhostStatusDocument::~pxhostStatusDocument() = default;

void pxhostStatusDocument::addRow(const pxhostReferenceRow& row) {
    runs->write(json, row);
}

QByteArray pxhostStatusDocument::takeRows() {
    return json.take();
}

QByteArrayList pxhostStatusDocument::assemble(const QString& project, int exitCode,
                                              const pxhostCounts& counted,
                                              const QVector<pxhostReferenceRow>& rows,
                                              const QByteArray& rowsPart) {
    pxhostJsonWriter json;
    json.beginObject();
    json.key("exitCode");
    json.value(exitCode);
    json.key("project");
    json.value(project);
    json.key("references");
    json.beginArray();
    Q_ASSERT(json.depth() == rowsDepth);
    QByteArrayList document{json.takeWritten()};
    if (!rowsPart.isEmpty() || rows.isEmpty()) {
        document.append(rowsPart);
    } else {
        // Not written with the rows: written from them now.
        pxhostStatusDocument part(rows.size());
        for (const pxhostReferenceRow& row : rows)
            part.addRow(row);
        document.append(part.takeRows());
    }
    json.piecesWritten(!rows.isEmpty());
    json.endArray();
    json.key("summary");
    json.beginObject();
    json.key("cycles");
    json.value(counted.cycles);
    json.key("missing");
    json.value(counted.missing);
    json.key("outdated");
    json.value(counted.outdated);
    json.key("references");
    json.value(int(rows.size()));
    json.key("unreadable");
    json.value(counted.unreadable);
    json.key("upToDate");
    json.value(counted.upToDate);
    json.endObject();
    json.endObject();
    document.append(json.take());
    return document;
}
