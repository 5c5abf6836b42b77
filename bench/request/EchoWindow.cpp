// The floor of a resident request: a hidden window in a process of its own
// that answers WM_COPYDATA with 0 and does nothing else. It registers the
// request window's class and text, so the owner client finds it exactly as it
// finds Dvardek's; the benchmark ends it.
//
// A second kind of message (dwData 2, UTF-16 "<packager folder>\n<source>\n
// <target>") makes the window do the bare library calls of one decryption
// itself, with the stand-in library from its own folder: a cross-check of the
// floor built of the echo and the calls made in the benchmark's process.
#include <windows.h>

#include <string>
#include <string_view>

#include "drm/Norva.Fasoo.Global.Define.h"

namespace {

constexpr ULONG_PTR kBareDecrypt = 2;

std::string Ansi(std::wstring_view text) {
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

struct TLibrary {
    int handle = 0;
    TGetFileType_r getFileType = nullptr;
    TGetFileHeader_r getFileHeader = nullptr;
    TDoExtract_r doExtract = nullptr;
};

// Loaded on first use and kept until the process ends, as Dvardek keeps it.
const TLibrary* Library() {
    static TLibrary library;
    static bool tried = false;
    if (!tried) {
        tried = true;
        wchar_t exe[MAX_PATH];
        std::wstring path(exe, ::GetModuleFileNameW(nullptr, exe, MAX_PATH));
        path.resize(path.find_last_of(L'\\') + 1);
        const HMODULE module = ::LoadLibraryW((path + PackagerLibraryName).c_str());
        if (!module) return nullptr;
        const TPackagerExports exports = ResolvePackagerExports(module);
        const auto packagerNew = exports.WorkPackager_new;
        library.getFileType = exports.GetFileType_r;
        library.getFileHeader = exports.GetFileHeader_r;
        library.doExtract = exports.DoExtract_r;
        if (packagerNew) library.handle = packagerNew();
    }
    return library.handle && library.getFileType && library.getFileHeader && library.doExtract ? &library : nullptr;
}

LRESULT BareDecrypt(const COPYDATASTRUCT& cds) {
    const TLibrary* library = Library();
    if (!library || !cds.lpData) return 0;
    const std::wstring_view text(static_cast<const wchar_t*>(cds.lpData), cds.cbData / sizeof(wchar_t));
    const size_t first = text.find(L'\n'), second = text.find(L'\n', first + 1);
    if (second == std::wstring_view::npos) return 0;
    const std::string fsDir = Ansi(text.substr(0, first));
    const std::string source = Ansi(text.substr(first + 1, second - first - 1));
    const std::string target = Ansi(text.substr(second + 1));
    if (library->getFileType(source.c_str()) != 26) return 0;
    const char* header = library->getFileHeader(library->handle, source.c_str());
    if (!header) return 0;
    std::string_view rest(header);
    for (int field = 0; field < 17; ++field) {
        const size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) return 0;
        rest.remove_prefix(semicolon + 1);
    }
    const std::string cpid(rest.substr(0, rest.find(';')));
    return library->doExtract(library->handle, fsDir.c_str(), cpid.c_str(), source.c_str(), target.c_str()) == 0 ? 10
                                                                                                                 : 0;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_COPYDATA: {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        return cds && cds->dwData == kBareDecrypt ? BareDecrypt(*cds) : 0;
    }
    case WM_DESTROY: {
        ::PostQuitMessage(0);
        return 0;
    }
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"TDlgvardekMain";
    if (!::RegisterClassExW(&wc)) return 1;
    if (!::CreateWindowExW(0, wc.lpszClassName, L"DlgvardekMain", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                           nullptr, instance, nullptr))
        return 2;
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
    return 0;
}
