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

// NULL is invalid: processes, threads, events, mutexes, mappings.
struct THandleTraits {
    using type = HANDLE;
    static HANDLE invalid() { return nullptr; }
    static void close(HANDLE h) { ::CloseHandle(h); }
};
// INVALID_HANDLE_VALUE is invalid: CreateFileW.
struct TFileTraits {
    using type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { ::CloseHandle(h); }
};
// FindFirstFileW.
struct TFindTraits {
    using type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { ::FindClose(h); }
};
// LoadLibraryW, for modules that are meant to go again.
struct TModuleTraits {
    using type = HMODULE;
    static HMODULE invalid() { return nullptr; }
    static void close(HMODULE h) { ::FreeLibrary(h); }
};

// Memory the system allocated for the caller: FormatMessageW's buffer, the
// security calls' descriptors and SID texts.
struct TLocalTraits {
    using type = HLOCAL;
    static HLOCAL invalid() { return nullptr; }
    static void close(HLOCAL h) { ::LocalFree(h); }
};
// Windows, GDI objects and hooks are closed through the same late-bound
// tables that made them: an import of USER32 or GDI32 would load both at
// every start. Holding one means the table is bound, so closing binds nothing.
struct TWindowTraits {
    using type = HWND;
    static HWND invalid() { return nullptr; }
    static void close(HWND h) { User32().DestroyWindow(h); }
};
template <class TObject>
struct TGdiObjectTraits {
    using type = TObject;
    static TObject invalid() { return nullptr; }
    static void close(TObject h) { Gdi32().DeleteObject(h); }
};
struct THookTraits {
    using type = HHOOK;
    static HHOOK invalid() { return nullptr; }
    static void close(HHOOK h) { User32().UnhookWindowsHookEx(h); }
};

using unique_handle = TUniqueHandle<THandleTraits>;
using unique_hfile = TUniqueHandle<TFileTraits>;
using unique_hfind = TUniqueHandle<TFindTraits>;
using unique_hmodule = TUniqueHandle<TModuleTraits>;
using unique_hlocal = TUniqueHandle<TLocalTraits>;
using unique_hwnd = TUniqueHandle<TWindowTraits>;
using unique_hgdiobj = TUniqueHandle<TGdiObjectTraits<HGDIOBJ>>;
using unique_hfont = TUniqueHandle<TGdiObjectTraits<HFONT>>;
using unique_hhook = TUniqueHandle<THookTraits>;
