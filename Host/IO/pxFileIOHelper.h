#pragma once
#include <QString>

#include "DataObjects/pxdXltSettings.h"

// The host's per-file import settings.
class pxFileIOHelper {
public:
    // The settings the user chose for importing fileName (compared as an
    // absolute path); the defaults when none were chosen. With create true
    // the defaults are remembered for the file.
    static pxdXltSettings getImportSettingsByFileName(const QString& fileName, bool create);
    static void setImportSettings(const QString& fileName, const pxdXltSettings& settings);
    // Forgets every file's settings.
    static void clearImportSettings();
};
