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
#include "drm/LibrarySearch.h"
#include "drm/LibraryText.h"
#include "drm/Norva.Fasoo.Global.Define.h"
#include "support/Norva.Files.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"

namespace {

// Process-wide, main thread only. The handle, once non-zero, is never
// released; the library's module is never freed and so is not kept.
int nPackager = 0;

TPackagerExports Exports;

// Existence alone decides: a file beside the executable that fails to load
// does not send the search on to "conf\".
std::wstring LibraryPath() {
    const std::wstring exeFolder = ExeFolder();
    std::wstring path = exeFolder + PackagerLibraryName;
    if (!FileExists(path)) path = exeFolder + PackagerSubFolder + PackagerLibraryName;
    return path;
}

// The texts that a UTF-16 wrapper converts live here, beside the handle, not
// in the wrapper's frame: a contained fault leaves the call by an exception,
// and the guard unwinds through frames that must have nothing to clean up
// (FaultGuard.h), so no wrapper holds an object with a destructor.
struct TCallTexts {
    std::optional<TLibraryText> FsDir, Cpid, Source, Target;
} Texts;

}  // namespace

bool EnsurePackager() {
    if (nPackager != 0) return true;
    const std::wstring path = LibraryPath();
    if (!FileExists(path)) return false;
    // Loaded again on every try while unbound; the loads are counted by the
    // platform and the library stays loaded until the process ends. Its own
    // dependencies are looked for in its own folder ("conf\" included) first,
    // then where start-up confined the search (LibrarySearch.h). A library
    // whose start-up code faults fails to load: the system's loader contains
    // the fault, and the binding stays unbound as for a missing library.
    AddLibraryFolder(ExtractFilePath(path));
    const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LibraryLoadFlags());
    if (!module) return false;
    Exports = ResolvePackagerExports(module);
    if (Exports.WorkPackager_new)
        nPackager = CallGuarded("WorkPackager_new", [] { return Exports.WorkPackager_new(); });
    return nPackager != 0;
}

bool FsHasExtract() { return nPackager != 0 && Exports.DoExtract_r != nullptr; }

void FsSetOverWriteFlag(int flag) {
    if (!EnsurePackager() || !Exports.SetOverWriteFlag) return;
    CallGuarded("SetOverWriteFlag", [&] { Exports.SetOverWriteFlag(nPackager, flag); });
}

int FsGetFileType(const TLibraryText& path) {
    // No type query while no handle exists, although the export takes none.
    if (!EnsurePackager() || !Exports.GetFileType_r) return -1;
    const char* text = path.Ansi();
    return CallGuarded("GetFileType_r", [text] { return Exports.GetFileType_r(text); });
}

std::wstring FsGetFileHeader(const TLibraryText& path) {
    if (!EnsurePackager() || !Exports.GetFileHeader_r) return {};
    const char* pathText = path.Ansi();
    // The text is the library's and stays valid only until its next call: it
    // is measured under the guard (a bad pointer faults there) and copied at once.
    const auto [text, length] = CallGuarded("GetFileHeader_r", [pathText] {
        const char* header = Exports.GetFileHeader_r(nPackager, pathText);
        return std::pair<const char*, size_t>(header, header ? std::strlen(header) : 0);
    });
    return text ? AnsiToWide(std::string_view(text, length)) : std::wstring();
}

int FsDoExtract(const TLibraryText& fsDir, const TLibraryText& cpid, const TLibraryText& source,
                const TLibraryText& target) {
    if (!EnsurePackager() || !Exports.DoExtract_r) return -1;
    const char* texts[] = {fsDir.Ansi(), cpid.Ansi(), source.Ansi(), target.Ansi()};
    return CallGuarded("DoExtract_r", [&texts] {
        return Exports.DoExtract_r(nPackager, texts[0], texts[1], texts[2], texts[3]);
    });
}

// The UTF-16 wrappers test the binding before they convert, as the calls
// above do, so a text that cannot be handed over still binds the library.
int FsGetFileType(const std::wstring& path) {
    if (!EnsurePackager() || !Exports.GetFileType_r) return -1;
    Texts.Source = TLibraryText::Make(path, TLibraryTextKind::Existing);
    return Texts.Source ? FsGetFileType(*Texts.Source) : -1;
}

std::wstring FsGetFileHeader(const std::wstring& path) {
    if (!EnsurePackager() || !Exports.GetFileHeader_r) return {};
    Texts.Source = TLibraryText::Make(path, TLibraryTextKind::Existing);
    return Texts.Source ? FsGetFileHeader(*Texts.Source) : std::wstring();
}

int FsDoExtract(const std::wstring& fsDir, const std::wstring& cpid, const std::wstring& source,
                const std::wstring& target) {
    if (!EnsurePackager() || !Exports.DoExtract_r) return -1;
    Texts.FsDir = TLibraryText::Make(fsDir, TLibraryTextKind::Existing);
    if (!Texts.FsDir) return -1;
    Texts.Cpid = TLibraryText::Make(cpid, TLibraryTextKind::Plain);
    if (!Texts.Cpid) return -1;
    Texts.Source = TLibraryText::Make(source, TLibraryTextKind::Existing);
    if (!Texts.Source) return -1;
    Texts.Target = TLibraryText::Make(target, TLibraryTextKind::Target);
    if (!Texts.Target) return -1;
    return FsDoExtract(*Texts.FsDir, *Texts.Cpid, *Texts.Source, *Texts.Target);
}
