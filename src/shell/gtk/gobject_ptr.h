#pragma once

#include <glib-object.h>

#include <utility>

namespace tw::gtk {

enum class Adopt { Owned, AddRef };

// Holds one reference to a GObject; never unref by hand.
template <class T> class GObjectPtr {
public:
    GObjectPtr() = default;
    // Owned: takes over a reference the caller already holds (a "new" or
    // "transfer full" result). AddRef: takes a reference of its own.
    GObjectPtr(T* object, Adopt adopt)
        : m_object(object)
    {
        if (m_object && adopt == Adopt::AddRef)
            g_object_ref(m_object);
    }
    GObjectPtr(const GObjectPtr& other)
        : GObjectPtr(other.m_object, Adopt::AddRef)
    {
    }
    GObjectPtr(GObjectPtr&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    T* release() { return std::exchange(m_object, nullptr); }

private:
    T* m_object = nullptr;
};

template <class T> GObjectPtr<T> adopt(T* object)
{
    return GObjectPtr<T>(object, Adopt::Owned);
}

template <class T> GObjectPtr<T> retain(T* object)
{
    return GObjectPtr<T>(object, Adopt::AddRef);
}

} // namespace tw::gtk
