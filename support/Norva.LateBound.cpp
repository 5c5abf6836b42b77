#include "support/Norva.LateBound.h"

#include <string>

#include "support/Norva.Export.h"

namespace {

// The system folder's copy, by full path: never a same-named file from the
// executable's or the current folder.
HMODULE LoadSystemLibrary(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) throw ELateBindError("the system folder is unknown");
    const std::wstring path = std::wstring(folder, n) + L"\\" + name;
    // The library stays loaded for the life of the process, as an import would.
    const HMODULE module = ::LoadLibraryW(path.c_str());
    if (!module) throw ELateBindError("cannot load a system library (error " + std::to_string(::GetLastError()) + ")");
    return module;
}

template <class T>
void Bind(HMODULE module, T& entry, const char* name) {
    entry = ResolveExport<T>(module, name);
    if (!entry) throw ELateBindError(std::string("a system function is missing: ") + name);
}

// The export's name after the SDK's own mapping: GetWindowLongPtrW is
// GetWindowLongW on 32-bit Windows.
#define DVK_EXPORT_NAME(fn) DVK_EXPORT_NAME_(fn)
#define DVK_EXPORT_NAME_(fn) #fn
#define DVK_BIND_ENTRY(fn) Bind(module, t.fn, DVK_EXPORT_NAME(fn));

TUser32 BindUser32() {
    TUser32 t;
    const HMODULE module = LoadSystemLibrary(L"user32.dll");
    DVK_USER32_FUNCTIONS(DVK_BIND_ENTRY)
    return t;
}

TGdi32 BindGdi32() {
    TGdi32 t;
    const HMODULE module = LoadSystemLibrary(L"gdi32.dll");
    DVK_GDI32_FUNCTIONS(DVK_BIND_ENTRY)
    return t;
}

}  // namespace

// A failed binding leaves the static unset, so the next call tries again and
// raises again.
const TUser32& User32() {
    static const TUser32 user32 = BindUser32();
    return user32;
}

const TGdi32& Gdi32() {
    static const TGdi32 gdi32 = BindGdi32();
    return gdi32;
}
