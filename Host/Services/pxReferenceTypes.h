#pragma once
#include <QMetaType>

// Enumerations shared by the host's reference declarations and the module.
namespace pxReferenceTypes {

// Which file field of a reference core.
enum Type : unsigned int { SmartFileType = 0, SourceFileType = 1 };

// The state of a referenced file; NoFileReference when the node has no
// reference core or no file of the asked kind.
enum FileState : unsigned int { UpToDate = 0, Outdated = 1, Missing = 2, Ignored = 3, NoFileReference = 4 };

// The load state of a reference's content.
enum State : unsigned int { Unclassified = 0, NotLoaded = 1, Loaded = 2 };

// Why a smart reference that was to be loaded is not: its file cannot be
// read, or it lies inside content of its own file (a reference cycle).
enum LoadProblem : unsigned int { NoLoadProblem = 0, UnreadableFile = 1, ReferenceCycle = 2 };

// Where exported smart references are written.
enum ExportLocation : unsigned int { NextToSource = 0, CustomExportFolder = 1 };

// Only ShowNotifications shows notifications; any other value suppresses them.
enum NotificationMode : unsigned int { NoNotifications = 0, ShowNotifications = 1 };

// Stored and handed on; the module gives the values no meaning.
enum LoadMode : unsigned int { DefaultLoadMode = 0 };

} // namespace pxReferenceTypes

Q_DECLARE_METATYPE(pxReferenceTypes::ExportLocation)
Q_DECLARE_METATYPE(pxReferenceTypes::NotificationMode)
Q_DECLARE_METATYPE(pxReferenceTypes::LoadMode)
