// The vendor's packager library as Dvardek relies on it: its file name and
// the eight exports, each by its undecorated name, stdcall on 32-bit Windows
// (WINAPI), the packager handle a 32-bit int on both widths, every text 8-bit
// in the default ANSI code page. The binding, the stand-in library, the test
// kit and the probe all take the exports from here; the stand-in's .def files
// give the same names to the linker.
#pragma once

#include <windows.h>

inline constexpr wchar_t PackagerLibraryName[] = L"FasooPackagerADK_DLL.dll";

// A packager handle, or 0 when none can be made (the binding asks again on its
// next call).
using TWorkPackager_new = int(WINAPI*)();
// Resets the handle's settings (the overwrite flag among them).
using TWorkPackager_clear_all = int(WINAPI*)(int handle);
// The file's DRM type code. Only the protected codes are decrypted
// (IsProtectedType, drm/DecryptDocument.h); every other value, negative ones
// included, means "not a document to decrypt". Takes no handle.
using TGetFileType_r = int(WINAPI*)(const char* path);
using TGetFileTypeW_r = int(WINAPI*)(const wchar_t* path);
// Non-zero: DoExtract_r replaces an existing destination.
using TSetOverWriteFlag = int(WINAPI*)(int handle, int flag);
// The ";"-separated header (field 17 is the CPID), or null. The text is the
// library's and stays valid only until its next call.
using TGetFileHeader_r = const char*(WINAPI*)(int handle, const char* path);
using TGetFileHeaderW_r = const wchar_t*(WINAPI*)(int handle, const wchar_t* path);
// Writes the plain copy of source to target: 0 on success, any other value
// the library's own failure code, which is logged as it comes.
using TDoExtract_r = int(WINAPI*)(int handle, const char* fsDir, const char* cpid, const char* source,
                                  const char* target);

// X(name) for every export; each name has its type T<name> above.
#define DVK_PACKAGER_EXPORTS(X) \
    X(WorkPackager_new)         \
    X(WorkPackager_clear_all)   \
    X(GetFileType_r)            \
    X(GetFileTypeW_r)           \
    X(SetOverWriteFlag)         \
    X(GetFileHeader_r)          \
    X(GetFileHeaderW_r)         \
    X(DoExtract_r)

// The exports of one loaded library; those it lacks are null.
struct TPackagerExports {
#define DVK_PACKAGER_EXPORT_FIELD(name) T##name name = nullptr;
    DVK_PACKAGER_EXPORTS(DVK_PACKAGER_EXPORT_FIELD)
#undef DVK_PACKAGER_EXPORT_FIELD
};
