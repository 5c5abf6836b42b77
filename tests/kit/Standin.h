// The stand-in packager library loaded by hand into the test's own process,
// by its full path, the way the owner program loads the vendor's library;
// and the call log it writes when DVK_STANDIN_LOG names a file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/Norva.Handle.h"

// One library file loaded by its full path; entry points it lacks are null.
struct TStandin {
    using TNew = int(WINAPI*)();
    using TClearAll = int(WINAPI*)(int);
    using TType = int(WINAPI*)(const char*);
    using TTypeW = int(WINAPI*)(const wchar_t*);
    using TSetOverWrite = int(WINAPI*)(int, int);
    using THeader = const char*(WINAPI*)(int, const char*);
    using THeaderW = const wchar_t*(WINAPI*)(int, const wchar_t*);
    using TExtract = int(WINAPI*)(int, const char*, const char*, const char*, const char*);

    explicit TStandin(const std::wstring& dll);

    unique_hmodule module;
    TNew WorkPackager_new = nullptr;
    TClearAll WorkPackager_clear_all = nullptr;
    TType GetFileType_r = nullptr;
    TTypeW GetFileTypeW_r = nullptr;
    TSetOverWrite SetOverWriteFlag = nullptr;
    THeader GetFileHeader_r = nullptr;
    THeaderW GetFileHeaderW_r = nullptr;
    TExtract DoExtract_r = nullptr;
};

// The lines of a call log, none when there is none.
[[nodiscard]] std::vector<std::string> StandinCalls(const std::wstring& callLog);
// The lines of a call log that the library's unwind handler wrote.
[[nodiscard]] std::size_t UnwindLines(const std::wstring& callLog);
