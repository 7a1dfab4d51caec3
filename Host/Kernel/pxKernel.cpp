/*
 * Runs the host's life cycle: it loads module libraries, creates missing services, passes messages
 * to modules and takes everything down again. One process-wide state holds the started flag, the
 * modules and the library handles. The start runs the registrations before it emits init, so that
 * receivers connected by then hear it. The shutdown ends with the libraries, because modules,
 * services and callbacks may have their code there.
 */
#include "Kernel/pxKernel.h"
#include "IO/pxGeometryReloader.h"
#include "Materials/pxMaterials.h"

#include "DataObjects/pxdObjectManager.h"
#include "Ext/ExtReference.h"
#include "Scene/pxScenegraph.h"

#include "Kernel/pxBaseService.h"
#include "Kernel/pxFileIOService.h"
#include "Kernel/pxKernelRegister.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxLog.h"
#include "Kernel/pxMessage.h"
#include "Kernel/pxModuleBase.h"
#include "Kernel/pxTreeService.h"
#include "Undo/pxUndoStack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QPointer>

#include <dlfcn.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace {

struct KernelState {
    bool started = false;
    // Modules still listed at shutdown are deleted there, so they must come from new.
    std::vector<pxModuleBase*> modules;
    std::vector<void*> libraries;
};

KernelState& kernelState() {
    // Never destroyed: modules may end during static destruction and still
    // unregister here.
    static KernelState* state = new KernelState;
    return *state;
}

// A service already stored under the type's hash stays, so one set before the start takes the
// default's place.
template <class Service> void createServiceIfMissing() {
    pxKernelServiceFactory& factory = pxKernelServiceFactory::the();
    const std::size_t hash = typeid(Service).hash_code();
    if (factory.find(hash))
        return;
    Service* service = new Service;
    factory.set(hash, service);
    factory.registerType(service);
}

} // namespace

// A library that fails to load is logged and skipped: if the second of three fails, two handles
// are kept and the result is false. A folder without matches gives true.
bool pxKernel::loadModules(const QString& pluginDir) {
    const QDir dir(pluginDir);
    if (pluginDir.isEmpty() || !dir.exists()) {
        const bool isFile = !pluginDir.isEmpty() && QFileInfo(pluginDir).exists();
        pxLog::error("pxKernel: plug-in folder '%s' %s", qUtf8Printable(pluginDir),
                     isFile ? "is a file, not a folder" : "does not exist");
        return false;
    }
    const QStringList names =
        dir.entryList(QStringList() << QStringLiteral("lib*.so"), QDir::Files, QDir::Name);
    bool allLoaded = true;
    for (const QString& name : names) {
        const QString path = dir.absoluteFilePath(name);
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_GLOBAL
        // offers this library's symbols to those loaded after it, in name order.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            const char* reason = dlerror();
            pxLog::error("pxKernel: couldn't load module '%s': %s", qUtf8Printable(path),
                         reason ? reason : "unknown error");
            allLoaded = false;
            continue;
        }
        kernelState().libraries.push_back(handle);
    }
    return allLoaded;
}

void pxKernel::registerMetaTypes() {
    qRegisterMetaType<QList<unsigned int>>("QList<unsigned int>");
}

void pxKernel::start() {
    KernelState& state = kernelState();
    if (state.started)
        return;
    registerMetaTypes();

    createServiceIfMissing<pxBaseService>();
    createServiceIfMissing<pxFileIOService>();
    createServiceIfMissing<pxTreeService>();

    // Set before the registrations run, so that a nested start returns at once.
    state.started = true;
    pxMaterials::registerMessageHandlers();
    pxGeometryReloader::registerMessageHandlers();
    pxKernelRegister::runAll();

    pxBaseService* base = pxKernelServiceFactory::the().find(typeid(pxBaseService).hash_code());
    if (base)
        emit base->init();
}

// Does not depend on the started flag, so libraries loaded without a start are unloaded too.
void pxKernel::shutdown() {
    KernelState& state = kernelState();

    // Commands may carry code and data of the module libraries; they go
    // before anything they might point into.
    pxUndoStack::clearAll();
    // The scene closes before the modules that watch it go.
    pxScenegraph::clear();

    // Newest module first; each destructor unregisters its module.
    while (!state.modules.empty()) {
        pxModuleBase* module = state.modules.back();
        // Off the list before the delete, so the loop ends even if the destructor leaves the list
        // alone.
        state.modules.pop_back();
        delete module;
    }

    pxKernelServiceFactory::the().destroyRegistered();
    pxKernelServiceFactory::the().clear();
    // The next start registers everything anew, as a fresh host would.
    pxKernelRegister::resetRun();

    // Nothing may call into a library once it is unloaded.
    pxdObjectManager::clearImplementations();
    osg::ExtReference::setAddToPoolCallback(nullptr);
    osg::ExtReference::setRemoveFromPoolCallback(nullptr);
    osg::ExtReference::setUpdateInPoolCallback(nullptr);
    osg::FileReference::setUpdateInPoolCallback(nullptr);

    // Newest first, since a later library may use symbols of an earlier one.
    while (!state.libraries.empty()) {
        void* handle = state.libraries.back();
        state.libraries.pop_back();
        if (dlclose(handle) != 0) {
            const char* reason = dlerror();
            pxLog::error("pxKernel: couldn't unload a module: %s", reason ? reason : "unknown error");
        }
    }
    state.started = false;
}

bool pxKernel::isStarted() {
    return kernelState().started;
}

void pxKernel::sendMessage(const pxMessage& message) {
    // A snapshot of guarded pointers: a module may create or delete modules
    // while it handles the message.
    QList<QPointer<pxModuleBase>> receivers;
    for (pxModuleBase* module : kernelState().modules)
        receivers.append(module);
    for (const QPointer<pxModuleBase>& module : receivers) {
        // A module deleted by an earlier receiver reads as null here and is skipped. The mask
        // needs a bit in common with the id: mask 6 takes ids 2 and 4 but not 1.
        if (module && (module->getMessageMask() & message.id()))
            module->receivedMessage(message);
    }
}

// Null is ignored; a module added twice gets each matching message twice until removeModule drops
// both entries.
void pxKernel::addModule(pxModuleBase* module) {
    if (module)
        kernelState().modules.push_back(module);
}

void pxKernel::removeModule(pxModuleBase* module) {
    auto& modules = kernelState().modules;
    modules.erase(std::remove(modules.begin(), modules.end(), module), modules.end());
}

// A copy, so the caller may add or remove modules while iterating; it does not keep them alive.
QList<pxModuleBase*> pxKernel::modules() {
    QList<pxModuleBase*> result;
    for (pxModuleBase* module : kernelState().modules)
        result.append(module);
    return result;
}
