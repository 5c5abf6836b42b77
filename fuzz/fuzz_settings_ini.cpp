// Dvardek.ini as an administrator (or anyone who can write the program's
// folder) left it, read through the system's profile reader into the
// settings. Each input is a file of its own: the reader caches files by name.
#include "FuzzCheck.h"

#include <windows.h>

#include "app/Settings.h"

namespace {

std::wstring Folder() {
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"dvk-fuzz-ini-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::wstring folder = Folder();
    static unsigned long long n = 0;
    const std::wstring path = folder + L"Dvardek-" + std::to_wstring(n++) + L".ini";
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    FUZZ_CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    FUZZ_CHECK(size == 0 || ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr));
    ::CloseHandle(file);

    const std::wstring exe = L"C:\\Dvardek\\";
    const TDvardekSettings s = LoadSettings(path, exe);
    ::DeleteFileW(path.c_str());

    // No value is longer than the file (a text in any encoding takes at
    // least one byte a character); the folder list holds no blank ends and no
    // empty or joined entries.
    FUZZ_CHECK(s.AccessCode == DefaultAccessCode || s.AccessCode.size() <= size);
    FUZZ_CHECK(s.SelfTestBase == exe || s.SelfTestBase.size() <= size + 1);
    FUZZ_CHECK(!s.SelfTestBase.empty() && s.SelfTestBase.back() == L'\\');
    size_t length = 0;
    for (const std::wstring& f : s.LibraryPath) {
        FUZZ_CHECK(!f.empty() && f.find(L';') == std::wstring::npos);
        FUZZ_CHECK(!Blank(f.front()) && !Blank(f.back()));
        length += f.size() + 1;
    }
    FUZZ_CHECK(length <= size + 1);
    return 0;
}
