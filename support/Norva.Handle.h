// Owners for Win32 handles. The traits say which value is invalid and how the
// handle is closed, so no flow code closes a handle by hand.
#pragma once

#include <windows.h>

#include <utility>

#include "support/Norva.LateBound.h"

template <class Traits>
class TUniqueHandle {
public:
    using H = typename Traits::type;

    TUniqueHandle() = default;
    explicit TUniqueHandle(H h) : h_(h) {}
    ~TUniqueHandle() { reset(); }
    TUniqueHandle(TUniqueHandle&& o) noexcept : h_(o.release()) {}
    TUniqueHandle& operator=(TUniqueHandle&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;

    H get() const { return h_; }
    explicit operator bool() const { return h_ != Traits::invalid(); }
    H release() { return std::exchange(h_, Traits::invalid()); }
    void reset(H h = Traits::invalid()) {
        if (h_ != Traits::invalid()) Traits::close(h_);
        h_ = h;
    }

private:
    H h_ = Traits::invalid();
};

// How each kind of handle is closed. Windows, GDI objects and hooks close
// through the late-bound tables that made them: an import of USER32 or
// GDI32 would load both at every start. Holding one means the table is
// bound, so closing binds nothing.
struct TClose {
    static void Handle(HANDLE h) { ::CloseHandle(h); }
    static void Find(HANDLE h) { ::FindClose(h); }
    static void Module(HMODULE h) { ::FreeLibrary(h); }
    static void Local(HLOCAL h) { ::LocalFree(h); }
    static void Window(HWND h) { User32().DestroyWindow(h); }
    static void Hook(HHOOK h) { User32().UnhookWindowsHookEx(h); }
    template <class TObject>
    static void GdiObject(TObject h) { Gdi32().DeleteObject(h); }
};

// NULL holds nothing.
template <class THandle, void (*Close)(THandle)>
struct TNullTraits {
    using type = THandle;
    static THandle invalid() { return nullptr; }
    static void close(THandle h) { Close(h); }
};
// INVALID_HANDLE_VALUE holds nothing.
template <void (*Close)(HANDLE)>
struct TInvalidValueTraits {
    using type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { Close(h); }
};

// Processes, threads, events, mutexes, mappings.
using unique_handle = TUniqueHandle<TNullTraits<HANDLE, TClose::Handle>>;
// CreateFileW.
using unique_hfile = TUniqueHandle<TInvalidValueTraits<TClose::Handle>>;
// FindFirstFileW.
using unique_hfind = TUniqueHandle<TInvalidValueTraits<TClose::Find>>;
// LoadLibraryW, for modules that are meant to go again.
using unique_hmodule = TUniqueHandle<TNullTraits<HMODULE, TClose::Module>>;
// Memory the system allocated for the caller: FormatMessageW's buffer, the
// security calls' descriptors and SID texts.
using unique_hlocal = TUniqueHandle<TNullTraits<HLOCAL, TClose::Local>>;
using unique_hwnd = TUniqueHandle<TNullTraits<HWND, TClose::Window>>;
using unique_hhook = TUniqueHandle<TNullTraits<HHOOK, TClose::Hook>>;
using unique_hfont = TUniqueHandle<TNullTraits<HFONT, TClose::GdiObject<HFONT>>>;
