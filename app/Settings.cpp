#include "app/Settings.h"

#include <windows.h>

#include "support/Norva.Path.h"

namespace {

constexpr wchar_t Section[] = L"Dvardek";

std::wstring ReadText(const std::wstring& ini, const wchar_t* key, const std::wstring& fallback) {
    // A sentinel that no real value holds tells a missing key from an empty one.
    constexpr wchar_t Missing[] = L"\x01missing\x01";
    std::wstring value(1024, L'\0');
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(Section, key, Missing, value.data(),
                                                   static_cast<DWORD>(value.size()), ini.c_str());
        if (n + 1 < value.size()) {
            value.resize(n);
            break;
        }
        value.resize(value.size() * 2);
    }
    return value == Missing ? fallback : value;
}

std::vector<std::wstring> SplitFolders(const std::wstring& list) {
    std::vector<std::wstring> folders;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        const size_t first = list.find_first_not_of(L" \t", start);
        if (first != std::wstring::npos && first < end) {
            const size_t last = list.find_last_not_of(L" \t", end - 1);
            folders.push_back(list.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return folders;
}

}  // namespace

TDvardekSettings LoadSettings(const std::wstring& iniPath, const std::wstring& exeFolder) {
    TDvardekSettings s;
    s.SelfTestBase = exeFolder;
    s.AccessCode = ReadText(iniPath, L"AccessCode", s.AccessCode);
    s.SelfTestBase = IncludeTrailingBackslash(ReadText(iniPath, L"SelfTestBase", s.SelfTestBase));
    s.SelfTest = ReadText(iniPath, L"SelfTest", L"1") == L"1";
    s.AllowLowIntegritySenders = ReadText(iniPath, L"AllowLowIntegritySenders", L"0") == L"1";
    s.ShortNames = ReadText(iniPath, L"ShortNames", L"1") != L"0";
    s.StageNames = ReadText(iniPath, L"StageNames", L"1") != L"0";
    s.StageDir = ReadText(iniPath, L"StageDir", L"");
    s.LibraryPath = SplitFolders(ReadText(iniPath, L"LibraryPath", L""));
    return s;
}
