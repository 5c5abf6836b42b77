// Fixtures for the stand-in library tests: the built binaries, a temporary
// folder, byte files, child processes and the library loaded by hand the way
// the owner program loads it.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Norva.Handle.h"

namespace standin_test {

// The folder of the running test, which holds the built library and tools.
std::filesystem::path BinFolder();

// Wide text in the default ANSI code page, as the library receives text.
std::string Ansi(const std::wstring& text);
std::string Ansi(const std::filesystem::path& path);

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

// Runs program with arguments (each quoted) and returns its exit code, or
// ~0u when it cannot start or does not end within a minute.
DWORD RunProgram(const std::filesystem::path& program, const std::vector<std::wstring>& args);

// fsdpack <plain> <doc> args...
DWORD Pack(const std::filesystem::path& plain, const std::filesystem::path& doc,
           const std::vector<std::wstring>& args = {});

class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::wstring& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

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

    explicit TStandin(const std::filesystem::path& dll);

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

}  // namespace standin_test
