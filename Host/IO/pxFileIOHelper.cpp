/*
 * Keeps import settings in one in-memory table keyed by absolute path, so a relative and an
 * absolute spelling of the same path share an entry.
 */
#include "IO/pxFileIOHelper.h"

#include <QFileInfo>
#include <QHash>

namespace {

// Main thread only, like the import that reads it.
QHash<QString, pxdXltSettings>& settingsByFile() {
    static QHash<QString, pxdXltSettings> table;
    return table;
}

// An empty key stands for no file: neither insert below accepts it, so looking it up gives the
// defaults.
QString keyOf(const QString& fileName) {
    return fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
}

} // namespace

pxdXltSettings pxFileIOHelper::getImportSettingsByFileName(const QString& fileName, bool create) {
    const QString key = keyOf(fileName);
    auto found = settingsByFile().constFind(key);
    if (found != settingsByFile().constEnd())
        return found.value();
    // Reached only when the file has no entry, so settings already chosen are not overwritten.
    if (create && !key.isEmpty())
        settingsByFile().insert(key, pxdXltSettings());
    return pxdXltSettings();
}

void pxFileIOHelper::setImportSettings(const QString& fileName, const pxdXltSettings& settings) {
    const QString key = keyOf(fileName);
    if (!key.isEmpty())
        settingsByFile().insert(key, settings);
}

void pxFileIOHelper::clearImportSettings() {
    settingsByFile().clear();
}
