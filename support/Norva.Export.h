// An export of a loaded module, resolved to its own function type. Every
// entry point Dvardek takes from a module at run time (the packager library's,
// the system calls that older Windows lack, USER32 and GDI32) comes through
// here, so the cast from GetProcAddress's generic pointer is written once.
#pragma once

#include <windows.h>

#include <type_traits>

// Going through void(*)() is the conversion GCC accepts between unrelated
// function types. A missing export, or a null module, gives null.
template <class TFn>
[[nodiscard]] TFn ResolveExport(HMODULE module, const char* name) {
    static_assert(std::is_pointer_v<TFn> && std::is_function_v<std::remove_pointer_t<TFn>>,
                  "an export is resolved to a function pointer type");
    FARPROC proc = module ? ::GetProcAddress(module, name) : nullptr;
    return proc ? reinterpret_cast<TFn>(reinterpret_cast<void (*)()>(proc)) : nullptr;
}
