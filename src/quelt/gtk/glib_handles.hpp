#pragma once
// Owning handles for GLib things. In a function body, g_autoptr / g_autofree free at the end of the scope;
// a member or a value that moves needs a handle type instead, which this gives for GObjects.
#include <glib-object.h>

#include <memory>

namespace quelt::detail {

template <auto Free>
struct GLibFree {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};

// Owns a T, given up with `Free` (its unref or free function) when the handle goes.
template <class T, auto Free>
using GLibPtr = std::unique_ptr<T, GLibFree<Free>>;

// One reference to a GObject (of type T or derived from it), dropped with the handle.
template <class T>
using GObjectPtr = GLibPtr<T, g_object_unref>;

// A new reference to `object`.
template <class T>
GObjectPtr<T> ref_object(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace quelt::detail
