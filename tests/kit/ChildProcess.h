// Child programs of a test: run with their output collected or put away,
// and fsdpack, the stand-in's document tool, run as a program (documents a
// test needs are made in its own process: tests/kit/Documents.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TProcessResult {
    unsigned long nExitCode = 0;
    std::string sOut;  // stdout and stderr, bytes as written
};

// One argument quoted the way the C runtime splits a command line.
[[nodiscard]] std::wstring QuoteForRuntime(const std::wstring& arg);

// Runs exe with args in workDir (empty: the caller's folder) and waits for
// it, collecting what it writes. Throws std::runtime_error when it cannot be
// started.
TProcessResult RunProcess(const std::wstring& exe, const std::vector<std::wstring>& args,
                          const std::wstring& workDir = {});

// Runs exe with args, its output put away, in the caller's folder; the exit
// code, or nothing when it cannot start or has not ended within timeoutMs
// (then it is ended).
std::optional<DWORD> RunProgram(const std::wstring& exe, const std::vector<std::wstring>& args,
                                DWORD timeoutMs = 60000);

// fsdpack <plain> <doc> args...; its exit code as RunProgram gives it.
std::optional<DWORD> Pack(const std::wstring& plain, const std::wstring& doc,
                          const std::vector<std::wstring>& args = {});

// Processes still running from an image inside folder (a test's staged
// copy of the programs), each waited for up to waitMs and then ended: a
// resident left outside its owner's job. How many there were. Under Wine
// such a process also keeps the test's output pipe open, and the test
// runner waits for it.
unsigned EndProcessesFrom(const std::wstring& folder, DWORD waitMs);
