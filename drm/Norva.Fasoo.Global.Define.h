// The packager library's entry points as the binding calls them. The library
// is the vendor's and is loaded at run time, so each export is typed here from
// its declared prototype: stdcall on 32-bit Windows (WINAPI), the handle a
// 32-bit int on both widths, every text 8-bit in the default ANSI code page.
#pragma once

#include <windows.h>

#include <type_traits>

inline constexpr wchar_t PackagerLibraryName[] = L"FasooPackagerADK_DLL.dll";
inline constexpr wchar_t PackagerSubFolder[] = L"conf\\";

using TWorkPackager_new = int(WINAPI*)();
using TWorkPackager_clear_all = int(WINAPI*)(int handle);
using TGetFileType_r = int(WINAPI*)(const char* path);
using TGetFileTypeW_r = int(WINAPI*)(const wchar_t* path);
using TSetOverWriteFlag = int(WINAPI*)(int handle, int flag);
using TGetFileHeader_r = const char*(WINAPI*)(int handle, const char* path);
using TGetFileHeaderW_r = const wchar_t*(WINAPI*)(int handle, const wchar_t* path);
using TDoExtract_r = int(WINAPI*)(int handle, const char* fsDir, const char* cpid, const char* source,
                                  const char* target);

// The one cast from GetProcAddress's generic pointer to an export's own type.
// Going through void(*)() is the conversion GCC accepts between unrelated
// function types; a missing export stays null.
template <class TFn>
[[nodiscard]] TFn ResolveExport(HMODULE module, const char* name) {
    static_assert(std::is_pointer_v<TFn> && std::is_function_v<std::remove_pointer_t<TFn>>,
                  "an export is resolved to a function pointer type");
    FARPROC proc = ::GetProcAddress(module, name);
    return proc ? reinterpret_cast<TFn>(reinterpret_cast<void (*)()>(proc)) : nullptr;
}
