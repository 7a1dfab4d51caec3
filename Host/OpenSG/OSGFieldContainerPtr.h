/*
 * Shares ownership of field containers by pairing addRef with subRef. Constructing or copying a
 * non-null pointer takes a count, destroying it gives the count back, and a move hands the count
 * over untouched. Comparison, ordering and hashing go by address, so these pointers work as keys
 * of ordered and hashed containers.
 */
#pragma once
#include <cstddef>
#include <functional>
#include <type_traits>

namespace osg {

// Counting pointer to a field container. The count lives in the container, so
// any live container can be wrapped again; the container is destroyed when the
// last pointer lets go. A null pointer stands for "no container".
template <class T> class FCPtr {
public:
    using element_type = T;

    FCPtr() = default;
    FCPtr(std::nullptr_t) {}
    // Takes a count of its own: a new container starts at zero, so its first pointer brings it to
    // one.
    FCPtr(T* raw) : _p(raw) { acquire(); }
    FCPtr(const FCPtr& o) : _p(o._p) { acquire(); }
    FCPtr(FCPtr&& o) noexcept : _p(o._p) { o._p = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    FCPtr(const FCPtr<U>& o) : _p(o.get()) {
        acquire();
    }
    ~FCPtr() { release(); }

    FCPtr& operator=(const FCPtr& o) {
        if (o._p != _p) {
            T* old = _p;
            _p = o._p;
            // The new container is counted before the old one goes, since the old one may hold the
            // last other pointer to it.
            acquire();
            if (old)
                old->subRef();
        }
        return *this;
    }
    FCPtr& operator=(FCPtr&& o) noexcept {
        if (this != &o) {
            T* old = _p;
            _p = o._p;
            o._p = nullptr;
            if (old)
                old->subRef();
        }
        return *this;
    }
    FCPtr& operator=(std::nullptr_t) {
        release();
        return *this;
    }

    T* get() const { return _p; }
    T* operator->() const { return _p; }
    T& operator*() const { return *_p; }
    explicit operator bool() const { return _p != nullptr; }

    // Null when o is null or its container is not a T.
    template <class U> static FCPtr dcast(const FCPtr<U>& o) { return FCPtr(dynamic_cast<T*>(o.get())); }

private:
    void acquire() {
        if (_p)
            _p->addRef();
    }
    void release() {
        T* old = _p;
        // Cleared before subRef, so that code run by the destruction finds null here and cannot
        // release the same count twice.
        _p = nullptr;
        if (old)
            old->subRef();
    }
    T* _p = nullptr;
};

template <class T, class U> bool operator==(const FCPtr<T>& a, const FCPtr<U>& b) {
    return static_cast<const void*>(a.get()) == static_cast<const void*>(b.get());
}
template <class T, class U> bool operator!=(const FCPtr<T>& a, const FCPtr<U>& b) {
    return !(a == b);
}
template <class T> bool operator==(const FCPtr<T>& a, std::nullptr_t) {
    return a.get() == nullptr;
}
template <class T> bool operator!=(const FCPtr<T>& a, std::nullptr_t) {
    return a.get() != nullptr;
}
template <class T> bool operator==(std::nullptr_t, const FCPtr<T>& a) {
    return a.get() == nullptr;
}
template <class T> bool operator!=(std::nullptr_t, const FCPtr<T>& a) {
    return a.get() != nullptr;
}
template <class T, class U> bool operator<(const FCPtr<T>& a, const FCPtr<U>& b) {
    // std::less orders unrelated addresses consistently, which the built-in < does not promise and
    // std::set relies on.
    return std::less<const void*>()(a.get(), b.get());
}

// The null container pointer, spelt the scene-graph way.
constexpr std::nullptr_t NullFC = nullptr;

template <class T, class U> FCPtr<T> dynamic_pointer_cast(const FCPtr<U>& o) {
    return FCPtr<T>(dynamic_cast<T*>(o.get()));
}

} // namespace osg

namespace std {
// Hashes the address that operator== compares, so equal pointers have equal hashes.
template <class T> struct hash<osg::FCPtr<T>> {
    size_t operator()(const osg::FCPtr<T>& p) const { return std::hash<const void*>()(p.get()); }
};
} // namespace std
