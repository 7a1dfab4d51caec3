#pragma once
#include <QString>

// The demo's second part, a project as a user has it: the sample car is
// written into folder, opened, saved, moved, opened again, one of its files
// changes on disk, the reference is reloaded and an edit is undone. Returns
// 0, or 1 when a step could not be done (the reason is printed).
int runProjectStory(const QString& folder);
