// Ties the life of one object to a counted reference: the object is freed
// exactly once, when the last holder of its guard lets go. Callers use it
// for objects whose life ends with a scope, an exception included.
#pragma once

#include <memory>

class TSafeObject {
public:
    template <class T>
    explicit TSafeObject(T* owned) : obj(owned, [](void* p) { delete static_cast<T*>(p); }) {}

    TSafeObject(const TSafeObject&) = delete;
    TSafeObject& operator=(const TSafeObject&) = delete;

private:
    std::unique_ptr<void, void (*)(void*)> obj;
};

using ISafeObject = std::shared_ptr<TSafeObject>;

// Guards obj and hands it back in dest. With no object there is no guard and
// dest keeps what it held. If the guard itself cannot be made, the object is
// freed before the failure leaves, so it is never left without an owner.
template <class T>
[[nodiscard]] ISafeObject GuardObject(T*& dest, T* obj) {
    if (!obj) return nullptr;
    ISafeObject guard;
    try {
        guard = std::make_shared<TSafeObject>(obj);
    } catch (...) {
        delete obj;
        throw;
    }
    dest = obj;
    return guard;
}
