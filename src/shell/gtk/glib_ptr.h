#pragma once

#include <glib.h>

#include <memory>
#include <utility>

// Owning handles for what GLib and its libraries hand out that is not a
// GObject (those are GObjectPtr's): strings, string vectors, byte buffers,
// errors and boxed types. Never free these by hand.
namespace tw::gtk {

template <auto Free> struct GlibFree {
    template <class T> void operator()(T* pointer) const { Free(pointer); }
};

// Owns a pointer that `Free` releases: GlibPtr<WebKitUserScript, webkit_user_script_unref>.
template <class T, auto Free> using GlibPtr = std::unique_ptr<T, GlibFree<Free>>;

using GCharPtr = GlibPtr<gchar, g_free>;
using GStrvPtr = GlibPtr<gchar*, g_strfreev>;
using GBytesPtr = GlibPtr<GBytes, g_bytes_unref>;
using GErrorPtr = GlibPtr<GError, g_error_free>;

// For a call that reports its failure through a GError** argument:
//     ErrorOut error;
//     if (!g_input_stream_read(..., error.out())) use(error.message());
class ErrorOut {
public:
    ErrorOut() = default;
    ErrorOut(const ErrorOut&) = delete;
    ErrorOut& operator=(const ErrorOut&) = delete;
    ~ErrorOut() { g_clear_error(&m_error); }

    GError** out()
    {
        g_clear_error(&m_error);
        return &m_error;
    }
    explicit operator bool() const { return m_error != nullptr; }
    const char* message() const { return m_error ? m_error->message : nullptr; }

private:
    GError* m_error = nullptr;
};

} // namespace tw::gtk
