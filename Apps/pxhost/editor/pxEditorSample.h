#pragma once
#include <QString>

// A small car as a sample project for the editor: a body, four wheels that
// share one smart file, an engine with a nested smart reference, a seat as a
// source reference to a geometry file and a plain frame group. Written into
// a folder as car.xpb with its files in parts/.
class pxEditorSample {
public:
    // Builds the sample in the current scene (after clearing it), saves every
    // smart reference and the project, and leaves the scene open. The path of
    // the project on success; empty, with error set, on failure.
    static QString write(const QString& folder, QString* error);
};
