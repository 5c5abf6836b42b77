// Whole files for tests: the build's bin folder, reads and writes of whole
// files, sizes, and a snapshot of a folder's contents.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The folder of the running program, with its separator: the build's bin
// folder, which holds Dvardek.exe, the stand-in library and the test tools.
[[nodiscard]] std::wstring BinFolder();

// Bytes of a file; "<missing>" when it cannot be read, so a failed
// comparison says why.
[[nodiscard]] std::string ReadBytes(const std::wstring& path);
// Replaces the file, making its folders first; false when it cannot be written.
bool WriteBytes(const std::wstring& path, std::string_view bytes);
// The file's lines without their line ends; none when the file is missing.
[[nodiscard]] std::vector<std::string> ReadLines(const std::wstring& path);
[[nodiscard]] ULONGLONG FileSize(const std::wstring& path);  // 0 when missing
[[nodiscard]] bool Exists(const std::wstring& path);         // a file or a folder

// Every file and folder under a folder: relative path -> contents (files up
// to 1 MiB), "<size N>" for larger files, "<dir>" for folders.
[[nodiscard]] std::map<std::wstring, std::string> Snapshot(const std::wstring& folder);
// Every file under a folder (folders left out): relative path -> its bytes.
[[nodiscard]] std::map<std::wstring, std::string> FileContents(const std::wstring& folder);
