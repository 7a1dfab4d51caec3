#pragma once

#include <QList>
#include <QString>

class pxMessage;
class pxModuleBase;

// The host kernel: loads module libraries, creates the host's services,
// runs the registrars, starts the services and routes messages to modules.
class pxKernel {
public:
    // dlopens every lib*.so of the folder, in name order. False (with an
    // error line per failure) if the folder is missing or any library fails.
    static bool loadModules(const QString& pluginDir);

    // Creates the host's own services where missing, runs the registrars and
    // emits the base service's init(). Does nothing while started.
    static void start();
    // Ends in this order: undo history, module objects, registered services
    // (so their destructors run), the registry, the loaded libraries.
    static void shutdown();
    static bool isStarted();

    // To every module whose message mask shares a bit with the message id.
    static void sendMessage(const pxMessage& message);

    // Qt meta-types that the host's signals carry across queued connections.
    static void registerMetaTypes();

    // Called by pxModuleBase.
    static void addModule(pxModuleBase* module);
    static void removeModule(pxModuleBase* module);
    static QList<pxModuleBase*> modules();
};
