// The binding to the vendor's packager library: finds and loads it on first
// use, holds one packager handle for the life of the process, and converts
// between the system's UTF-16 and the library's ANSI text. The wrappers never
// fail on their own account; a hardware fault inside the library leaves as an
// exception (FaultGuard.h). A text that cannot reach the library exactly
// (LibraryText.h) is never handed over: the wrapper gives its sentinel.
#include "drm/Norva.Fasoo.Global.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "drm/FaultGuard.h"
#include "drm/LibraryText.h"
#include "drm/Norva.Fasoo.Global.Define.h"
#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"

namespace {

// Process-wide, main thread only. The handle, once non-zero, is never
// released; the library's module is never freed and so is not kept.
int nPackager = 0;

struct TExports {
    TWorkPackager_new WorkPackager_new = nullptr;
    TWorkPackager_clear_all WorkPackager_clear_all = nullptr;
    TGetFileType_r GetFileType_r = nullptr;
    TGetFileTypeW_r GetFileTypeW_r = nullptr;
    TSetOverWriteFlag SetOverWriteFlag = nullptr;
    TGetFileHeader_r GetFileHeader_r = nullptr;
    TGetFileHeaderW_r GetFileHeaderW_r = nullptr;
    TDoExtract_r DoExtract_r = nullptr;
} Exports;

// Existence alone decides: a file beside the executable that fails to load
// does not send the search on to "conf\".
std::wstring LibraryPath() {
    const std::wstring exeFolder = ExeFolder();
    std::wstring path = exeFolder + kPackagerLibraryName;
    if (!FileExists(path)) path = exeFolder + kPackagerSubFolder + kPackagerLibraryName;
    return path;
}

void ResolveExports(HMODULE module) {
    Exports.WorkPackager_new = ResolveExport<TWorkPackager_new>(module, "WorkPackager_new");
    Exports.WorkPackager_clear_all = ResolveExport<TWorkPackager_clear_all>(module, "WorkPackager_clear_all");
    Exports.GetFileType_r = ResolveExport<TGetFileType_r>(module, "GetFileType_r");
    Exports.GetFileTypeW_r = ResolveExport<TGetFileTypeW_r>(module, "GetFileTypeW_r");
    Exports.SetOverWriteFlag = ResolveExport<TSetOverWriteFlag>(module, "SetOverWriteFlag");
    Exports.GetFileHeader_r = ResolveExport<TGetFileHeader_r>(module, "GetFileHeader_r");
    Exports.GetFileHeaderW_r = ResolveExport<TGetFileHeaderW_r>(module, "GetFileHeaderW_r");
    Exports.DoExtract_r = ResolveExport<TDoExtract_r>(module, "DoExtract_r");
}

// The converted texts of the call in progress live here, beside the handle,
// not in the wrapper's frame: a contained fault leaves the wrapper by an
// exception, and a frame with nothing to clean up cannot trip the unwinding.
// (Under a debugger, Wine's unwinding out of a contained fault was measured
// handing wrong registers to the clean-up code of such a frame.)
struct TCallTexts {
    std::string sFsDir, sCpid, sSource, sTarget;
} Texts;

bool Convert(const std::wstring& text, TLibraryTextKind kind, std::string& out) {
    std::optional<std::string> converted = LibraryText(text, kind);
    if (!converted) return false;
    out = std::move(*converted);
    return true;
}

}  // namespace

bool EnsurePackager() {
    if (nPackager != 0) return true;
    const std::wstring path = LibraryPath();
    if (!FileExists(path)) return false;
    // Loaded again on every try while unbound; the loads are counted by the
    // platform and the library stays loaded until the process ends. The
    // altered search looks for the library's own dependencies in its own
    // folder ("conf\" included) first; start-up has taken the working folder
    // out of the search.
    const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return false;
    ResolveExports(module);
    if (Exports.WorkPackager_new)
        nPackager = CallGuarded("WorkPackager_new", [] { return Exports.WorkPackager_new(); });
    return nPackager != 0;
}

int FsGetFileType(const std::wstring& path) {
    // No type query while no handle exists, although the export takes none.
    if (!EnsurePackager() || !Exports.GetFileType_r) return -1;
    if (!Convert(path, TLibraryTextKind::Existing, Texts.sSource)) return -1;
    return CallGuarded("GetFileType_r", [] { return Exports.GetFileType_r(Texts.sSource.c_str()); });
}

void FsSetOverWriteFlag(int flag) {
    if (!EnsurePackager() || !Exports.SetOverWriteFlag) return;
    CallGuarded("SetOverWriteFlag", [&] { Exports.SetOverWriteFlag(nPackager, flag); });
}

std::wstring FsGetFileHeader(const std::wstring& path) {
    if (!EnsurePackager() || !Exports.GetFileHeader_r) return {};
    if (!Convert(path, TLibraryTextKind::Existing, Texts.sSource)) return {};
    // The text is the library's and stays valid only until its next call: it
    // is measured under the guard (a bad pointer faults there) and copied at once.
    const auto [text, length] = CallGuarded("GetFileHeader_r", [] {
        const char* header = Exports.GetFileHeader_r(nPackager, Texts.sSource.c_str());
        return std::pair<const char*, size_t>(header, header ? std::strlen(header) : 0);
    });
    return text ? AnsiToWide(std::string_view(text, length)) : std::wstring();
}

int FsDoExtract(const std::wstring& fsDir, const std::wstring& cpid, const std::wstring& source,
                const std::wstring& target) {
    if (!EnsurePackager() || !Exports.DoExtract_r) return -1;
    if (!Convert(fsDir, TLibraryTextKind::Existing, Texts.sFsDir) ||
        !Convert(cpid, TLibraryTextKind::Plain, Texts.sCpid) ||
        !Convert(source, TLibraryTextKind::Existing, Texts.sSource) ||
        !Convert(target, TLibraryTextKind::Target, Texts.sTarget))
        return -1;
    return CallGuarded("DoExtract_r", [] {
        return Exports.DoExtract_r(nPackager, Texts.sFsDir.c_str(), Texts.sCpid.c_str(), Texts.sSource.c_str(),
                                   Texts.sTarget.c_str());
    });
}
