#pragma once
#include <QStringList>
#include <memory>

class QCoreApplication;

// The application object of pxhost: a QApplication for the editor, the only
// command that opens windows, and a headless QCoreApplication for the others.
std::unique_ptr<QCoreApplication> createHostApplication(int& argc, char** argv);

// pxhost editor [PROJECT.xpb]: the Reference Editor window; returns when it is closed.
int runEditorCommand(const QStringList& arguments);
