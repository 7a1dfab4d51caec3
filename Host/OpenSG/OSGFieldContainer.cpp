#include "OSGFieldContainer.h"

#include <map>
#include <unordered_map>
#include <vector>

namespace osg {

namespace {
struct FactoryData {
    std::unordered_map<UInt32, FieldContainer*> live;
    UInt32 nextId = 1;
};
FactoryData& factoryData() {
    static FactoryData* d = new FactoryData;  // outlives every static container
    return *d;
}

struct ListenerData {
    std::map<int, ChangeListener> listeners;
    int next = 1;
};
ListenerData& listenerData() {
    static ListenerData* d = new ListenerData;
    return *d;
}
}  // namespace

// Destroys containers one after another instead of recursively, so that
// releasing a very deep tree cannot overflow the stack.
struct ContainerReaper {
    static thread_local std::vector<FieldContainer*> queue;
    static thread_local bool draining;

    static void reap(FieldContainer* fc) {
        fc->_dying = true;
        FieldContainerFactory::the()->unregisterContainer(fc->_id);
        queue.push_back(fc);
        if (draining) return;
        draining = true;
        while (!queue.empty()) {
            FieldContainer* next = queue.back();
            queue.pop_back();
            next->onDestroy();
            delete next;
        }
        draining = false;
    }
};
thread_local std::vector<FieldContainer*> ContainerReaper::queue;
thread_local bool ContainerReaper::draining = false;

FieldContainerType& FieldContainer::getClassType() {
    static FieldContainerType type("FieldContainer", nullptr);
    return type;
}

FieldContainer::FieldContainer() : _id(FieldContainerFactory::the()->registerContainer(this)) {}

FieldContainer::~FieldContainer() {
    if (!_dying) FieldContainerFactory::the()->unregisterContainer(_id);
}

void FieldContainer::subRef() {
    if (_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && !_dying) ContainerReaper::reap(this);
}

void FieldContainer::changed(BitVector, UInt32) {}

FieldContainerFactory* FieldContainerFactory::the() {
    static FieldContainerFactory factory;
    return &factory;
}

FieldContainerPtr FieldContainerFactory::getContainer(UInt32 id) const {
    FactoryData& d = factoryData();
    auto it = d.live.find(id);
    if (it == d.live.end()) return NullFC;
    return FieldContainerPtr(it->second);
}

std::size_t FieldContainerFactory::getNumContainers() const { return factoryData().live.size(); }

UInt32 FieldContainerFactory::registerContainer(FieldContainer* fc) {
    FactoryData& d = factoryData();
    UInt32 id = d.nextId++;
    d.live.emplace(id, fc);
    return id;
}

void FieldContainerFactory::unregisterContainer(UInt32 id) { factoryData().live.erase(id); }

int addChangeListener(ChangeListener listener) {
    ListenerData& d = listenerData();
    int handle = d.next++;
    d.listeners.emplace(handle, std::move(listener));
    return handle;
}

void removeChangeListener(int handle) { listenerData().listeners.erase(handle); }

void notifyChangeListeners(FieldContainer* fc, BitVector mask, UInt32 origin) {
    ListenerData& d = listenerData();
    if (d.listeners.empty()) return;
    // A listener may add or remove listeners while it runs.
    std::vector<int> handles;
    handles.reserve(d.listeners.size());
    for (auto& entry : d.listeners) handles.push_back(entry.first);
    for (int h : handles) {
        auto it = d.listeners.find(h);
        if (it != d.listeners.end()) {
            ChangeListener copy = it->second;
            copy(fc, mask, origin);
        }
    }
}

}  // namespace osg
