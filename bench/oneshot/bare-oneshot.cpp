// The floor of a one-shot run: a GUI process that loads the stand-in library
// from its own folder and makes the calls of one decryption, nothing more.
//
//   bare-oneshot <packager folder> <source> <target>     exit code: the extract's result
//
// Built a second time as bare-oneshot-user32.exe, which imports USER32 and
// GDI32 as Dvardek does: the loader maps and initialises them at start, and
// the difference between the two is what that costs.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "drm/Norva.Fasoo.Global.Define.h"

namespace {

std::string Ansi(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 1, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (__argc != 4) return 200;
#ifdef DVK_BARE_WITH_USER32
    // Never true, but the compiler cannot know: the calls only make the imports.
    static volatile int never = 0;
    if (never) {
        ::MessageBoxW(nullptr, L"", L"", MB_OK);
        ::GetStockObject(DEFAULT_GUI_FONT);
    }
#endif
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring library(exe, n);
    library.resize(library.find_last_of(L'\\') + 1);
    library += PackagerLibraryName;
    const HMODULE module = ::LoadLibraryW(library.c_str());
    if (!module) return 201;
    const TPackagerExports exports = ResolvePackagerExports(module);
    const auto packagerNew = exports.WorkPackager_new;
    const auto getFileType = exports.GetFileType_r;
    const auto getFileHeader = exports.GetFileHeader_r;
    const auto doExtract = exports.DoExtract_r;
    if (!packagerNew || !getFileType || !getFileHeader || !doExtract) return 202;
    const int handle = packagerNew();
    const std::string fsDir = Ansi(__wargv[1]), source = Ansi(__wargv[2]), target = Ansi(__wargv[3]);
    if (getFileType(source.c_str()) != 26) return 203;
    const char* header = getFileHeader(handle, source.c_str());
    if (!header) return 204;
    std::string_view rest(header);
    for (int field = 0; field < 17; ++field) {
        const size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return 205;
        rest.remove_prefix(semicolon + 1);
    }
    const std::string cpid(rest.substr(0, rest.find(';')));
    return doExtract(handle, fsDir.c_str(), cpid.c_str(), source.c_str(), target.c_str());
}
