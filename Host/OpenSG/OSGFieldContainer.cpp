#include "OpenSG/OSGFieldContainer.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace osg {

namespace {
// The live containers by id. Ids are handed out in sequence and never again,
// so they index pages of a table directly: registering and finding a
// container is an array access, with no allocation per container. A page
// whose containers are all gone is freed, except the one that new ids come
// from, so memory follows the containers alive, not the ids ever handed out.
struct FactoryData {
    static constexpr UInt32 pageBits = 10;
    static constexpr UInt32 pageSize = UInt32(1) << pageBits;
    struct Page {
        FieldContainer* slots[pageSize] = {};
        UInt32 live = 0;
    };
    std::vector<std::unique_ptr<Page>> pages;
    // Emptied pages, all slots null, kept for the next ids: a scene that is
    // cleared and built again would otherwise give back and ask for a page
    // per thousand containers, and each such request makes the allocator
    // sweep every small block the clear freed.
    static constexpr std::size_t maxSpare = 64;
    std::vector<std::unique_ptr<Page>> spare;
    std::size_t live = 0;
    UInt32 nextId = 1;

    FieldContainer* find(UInt32 id) const {
        const std::size_t page = id >> pageBits;
        if (page >= pages.size() || !pages[page])
            return nullptr;
        return pages[page]->slots[id & (pageSize - 1)];
    }
};
FactoryData& factoryData() {
    static FactoryData* d = new FactoryData; // outlives every static container
    return *d;
}

// Listeners are kept in a deque so that one added while an edit is being
// announced does not move the others; one removed meanwhile is only marked
// and dropped once no announcement runs. Announcing an edit allocates nothing.
struct ListenerData {
    struct Entry {
        int handle;
        bool removed;
        ChangeListener listener;
    };
    std::deque<Entry> entries;
    int next = 1;
    int announcing = 0;
    bool hasRemoved = false;
};
ListenerData& listenerData() {
    static ListenerData* d = new ListenerData;
    return *d;
}
} // namespace

// Destroys containers one after another instead of recursively, so that
// releasing a very deep tree cannot overflow the stack. The queue lives on the
// stack of the outermost release; a thread-local pointer finds it, so nothing
// here is destroyed at thread or process exit while containers may still go.
struct ContainerReaper {
    static thread_local std::vector<FieldContainer*>* queue;

    static void reap(FieldContainer* fc) {
        fc->_refCount.fetch_add(FieldContainer::dyingBias, std::memory_order_acq_rel);
        FieldContainerFactory::the()->unregisterContainer(fc->_id);
        if (queue) {
            queue->push_back(fc);
            return;
        }
        std::vector<FieldContainer*> pending{fc};
        queue = &pending;
        while (!pending.empty()) {
            FieldContainer* next = pending.back();
            pending.pop_back();
            next->onDestroy();
            delete next;
        }
        queue = nullptr;
    }
};
thread_local std::vector<FieldContainer*>* ContainerReaper::queue = nullptr;

FieldContainerType& FieldContainer::getClassType() {
    static FieldContainerType type("FieldContainer", nullptr);
    return type;
}

FieldContainer::FieldContainer() : _id(FieldContainerFactory::the()->registerContainer(this)) {}

FieldContainer::~FieldContainer() {
    if (!isDying())
        FieldContainerFactory::the()->unregisterContainer(_id);
}

void FieldContainer::subRef() {
    if (_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        ContainerReaper::reap(this);
}

void FieldContainer::changed(BitVector, UInt32) {}

FieldContainerFactory* FieldContainerFactory::the() {
    static FieldContainerFactory factory;
    return &factory;
}

FieldContainerPtr FieldContainerFactory::getContainer(UInt32 id) const {
    return FieldContainerPtr(factoryData().find(id));
}

std::size_t FieldContainerFactory::getNumContainers() const {
    return factoryData().live;
}

UInt32 FieldContainerFactory::registerContainer(FieldContainer* fc) {
    FactoryData& d = factoryData();
    const UInt32 id = d.nextId++;
    const std::size_t page = id >> FactoryData::pageBits;
    if (page >= d.pages.size())
        d.pages.resize(page + 1);
    if (!d.pages[page]) {
        if (d.spare.empty()) {
            d.pages[page] = std::make_unique<FactoryData::Page>();
        } else {
            d.pages[page] = std::move(d.spare.back());
            d.spare.pop_back();
        }
    }
    FactoryData::Page& p = *d.pages[page];
    p.slots[id & (FactoryData::pageSize - 1)] = fc;
    ++p.live;
    ++d.live;
    return id;
}

void FieldContainerFactory::unregisterContainer(UInt32 id) {
    FactoryData& d = factoryData();
    const std::size_t page = id >> FactoryData::pageBits;
    if (page >= d.pages.size() || !d.pages[page])
        return;
    FactoryData::Page& p = *d.pages[page];
    FieldContainer*& slot = p.slots[id & (FactoryData::pageSize - 1)];
    if (!slot)
        return;
    slot = nullptr;
    --d.live;
    // The page that the next ids come from stays.
    if (--p.live == 0 && page != (d.nextId >> FactoryData::pageBits)) {
        if (d.spare.size() < FactoryData::maxSpare)
            d.spare.push_back(std::move(d.pages[page]));
        else
            d.pages[page].reset();
    }
}

int addChangeListener(ChangeListener listener) {
    ListenerData& d = listenerData();
    int handle = d.next++;
    d.entries.push_back({handle, false, std::move(listener)});
    return handle;
}

void removeChangeListener(int handle) {
    ListenerData& d = listenerData();
    for (auto it = d.entries.begin(); it != d.entries.end(); ++it) {
        if (it->handle != handle)
            continue;
        if (d.announcing > 0) {
            // It may be the very listener that is running now.
            it->removed = true;
            d.hasRemoved = true;
        } else {
            d.entries.erase(it);
        }
        return;
    }
}

void notifyChangeListeners(FieldContainer* fc, BitVector mask, UInt32 origin) {
    ListenerData& d = listenerData();
    if (d.entries.empty())
        return;
    ++d.announcing;
    // Listeners added by a listener hear from the next edit on.
    const std::size_t count = d.entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        ListenerData::Entry& e = d.entries[i];
        if (!e.removed)
            e.listener(fc, mask, origin);
    }
    if (--d.announcing == 0 && d.hasRemoved) {
        d.entries.erase(std::remove_if(d.entries.begin(), d.entries.end(),
                                       [](const ListenerData::Entry& e) { return e.removed; }),
                        d.entries.end());
        d.hasRemoved = false;
    }
}

} // namespace osg
