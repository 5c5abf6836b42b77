// Where the binding looks for the packager library, and the library's exports
// resolved from its module. The exports themselves are declared once, in
// contract/FasooPackagerExports.h.
#pragma once

#include <windows.h>

#include "contract/FasooPackagerExports.h"
#include "support/Norva.Export.h"

// Looked for beside the executable, then in this folder below it.
inline constexpr wchar_t PackagerSubFolder[] = L"conf\\";

// Every export the module has; those it lacks stay null.
[[nodiscard]] inline TPackagerExports ResolvePackagerExports(HMODULE module) {
    TPackagerExports exports;
#define DVK_RESOLVE_PACKAGER_EXPORT(name) exports.name = ResolveExport<T##name>(module, #name);
    DVK_PACKAGER_EXPORTS(DVK_RESOLVE_PACKAGER_EXPORT)
#undef DVK_RESOLVE_PACKAGER_EXPORT
    return exports;
}
