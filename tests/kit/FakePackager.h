// Fakes of the packager library's calls, for tests of the decryption
// procedure and its callers without a library: one that answers as a case
// says and records each call, and one that reads and writes files by the
// ANSI texts it is handed, as the vendor's library does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "drm/DecryptDocument.h"

// Answers as configured and records each call with its arguments
// ("type|<path>", "header|<path>", "extract|<folder>|<cpid>|<source>|<target>",
// "overwrite|<flag>").
struct TFakePackager {
    int nType = 26;
    std::wstring sHeader;
    int nExtract = 0;
    bool bHasExtract = true;  // false: a library without the extract entry point
    mutable std::vector<std::wstring> calls{};

    [[nodiscard]] TPackagerCalls Calls() const;
};

// A library whose header holds 18 fields, the last (the CPID) field17.
[[nodiscard]] TFakePackager FakeWithCpid(const std::wstring& field17 = L"K");
// lib's calls with a header query that faults, as a fault inside the library
// reaches the procedure.
[[nodiscard]] TPackagerCalls FaultingHeader(const TFakePackager& lib);

// A header of count fields, "f0" to "f<count-2>", then last.
[[nodiscard]] std::wstring FakeHeader(int count, const std::wstring& last);
// count fields, each of them field.
[[nodiscard]] std::wstring RepeatedFields(const std::wstring& field, int count);

// A library that opens and writes files by the ANSI texts it gets, as the
// vendor's does: the type of a readable file, and an extract that writes
// "plain:" and the document's bytes to a new file (never over an existing one).
struct TAnsiPackager {
    int nType = 26;
    int nExtract = 0;
    bool bWrite = true;
    std::function<void()> duringExtract;
    std::vector<std::string> texts;  // every path it was handed

    [[nodiscard]] TPackagerCalls Calls();
};

// A whole file read by its ANSI name; "<missing>" or "<unreadable>".
[[nodiscard]] std::string ReadAnsi(const char* path);
// A new file made by its ANSI name; false when one is there or it cannot be made.
bool WriteAnsiNew(const char* path, const std::string& bytes);
