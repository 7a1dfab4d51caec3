#pragma once
#include <atomic>
#include <functional>

#include "OpenSG/OSGBase.h"
#include "OpenSG/OSGFieldContainerPtr.h"
#include "OpenSG/OSGFieldContainerType.h"

namespace osg {

class FieldContainer;
using FieldContainerPtr = FCPtr<FieldContainer>;

// Declares the static and dynamic type of a container class.
#define OSG_CONTAINER_TYPE(Class)                                                                            \
public:                                                                                                      \
    static FieldContainerType& getClassType();                                                               \
    static UInt32 getClassTypeId() {                                                                         \
        return getClassType().getId();                                                                       \
    }                                                                                                        \
    static UInt16 getClassGroupId() {                                                                        \
        return getClassType().getGroupId();                                                                  \
    }                                                                                                        \
    FieldContainerType& getType() const override {                                                           \
        return getClassType();                                                                               \
    }

// Base of everything in the scene graph. Each container gets an id that is
// handed out once per process, and is findable through the factory while it
// lives. Lifetime is by reference count (see FCPtr).
class FieldContainer {
public:
    FieldContainer(const FieldContainer&) = delete;
    FieldContainer& operator=(const FieldContainer&) = delete;
    virtual ~FieldContainer();

    static FieldContainerType& getClassType();
    static UInt32 getClassTypeId() { return getClassType().getId(); }
    virtual FieldContainerType& getType() const { return getClassType(); }
    UInt32 getTypeId() const { return getType().getId(); }
    UInt16 getGroupId() const { return getType().getGroupId(); }

    UInt32 getId() const { return _id; }
    Int32 getRefCount() const {
        const Int32 count = _refCount.load(std::memory_order_relaxed);
        return count < dyingMark ? count - dyingBias : count;
    }

    void addRef() { _refCount.fetch_add(1, std::memory_order_relaxed); }
    void subRef();
    // True once the count reached zero: the container waits for its
    // destruction, and nothing may hold on to it any more.
    bool isDying() const { return _refCount.load(std::memory_order_relaxed) < dyingMark; }

    // Called by endEditCP with the fields that changed.
    virtual void changed(BitVector whichField, UInt32 origin);

protected:
    FieldContainer();
    // Last words of a container whose count reached zero, before its
    // destructor runs: fields are still readable. Derived classes chain up.
    virtual void onDestroy() {}

private:
    friend struct ContainerReaper;
    // A dying container's count is moved far below zero, so that the pointers
    // its last words make and drop never bring it to zero again. Kept in the
    // count rather than in a flag of its own: every node and core is 8 bytes
    // smaller for it.
    static constexpr Int32 dyingBias = -(Int32(1) << 30);
    static constexpr Int32 dyingMark = dyingBias / 2;
    std::atomic<Int32> _refCount{0};
    UInt32 _id;
};

// Finds live containers by id.
class FieldContainerFactory {
public:
    static FieldContainerFactory* the();
    // Null when no container with this id lives (any more).
    FieldContainerPtr getContainer(UInt32 id) const;
    std::size_t getNumContainers() const;

private:
    friend class FieldContainer;
    friend struct ContainerReaper;
    UInt32 registerContainer(FieldContainer* fc);
    void unregisterContainer(UInt32 id);
};

// Extra counts for containers that must survive without an owner.
template <class P> inline void addRefCP(const P& ptr) {
    if (ptr != NullFC)
        ptr->addRef();
}
template <class P> inline void subRefCP(const P& ptr) {
    if (ptr != NullFC)
        ptr->subRef();
}

// Observers of every finished edit (container, changed fields, origin).
using ChangeListener = std::function<void(FieldContainer*, BitVector, UInt32)>;
int addChangeListener(ChangeListener listener);
void removeChangeListener(int handle);
void notifyChangeListeners(FieldContainer* fc, BitVector mask, UInt32 origin);

// Edit brackets: every field change is made between these two so that the
// container and the change observers learn which fields changed.
template <class P> inline void beginEditCP(const P& ptr, BitVector mask = AllFieldsMask, UInt32 origin = 0) {
    (void)ptr;
    (void)mask;
    (void)origin;
}
template <class P> inline void endEditCP(const P& ptr, BitVector mask = AllFieldsMask, UInt32 origin = 0) {
    if (ptr == NullFC)
        return;
    FieldContainerPtr keep(ptr.get()); // a callback may drop the last outside reference
    keep->changed(mask, origin);
    notifyChangeListeners(keep.get(), mask, origin);
}

} // namespace osg
