#include "tests/kit/ChildProcess.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <stdexcept>

#include "support/Norva.Handle.h"
#include "tests/kit/Files.h"

std::wstring QuoteForRuntime(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t slashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        // Backslashes count as escapes only before a quote.
        out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

namespace {

// A console program started with CREATE_NO_WINDOW gets a hidden console of
// its own, which Wine makes by starting a console host: a second process, as
// slow to start as the first in the emulated PC. Detached, a child has no
// console and writes to the handles it is given.
constexpr DWORD NoConsole = DETACHED_PROCESS;

// Starts exe with args in workDir (empty: the caller's folder), its stdout
// and stderr on out (an inheritable handle); the process, or none when it
// cannot start.
unique_handle StartWithOutput(const std::wstring& exe, const std::vector<std::wstring>& args, HANDLE out,
                              DWORD flags, const std::wstring& workDir = {}) {
    std::wstring command = QuoteForRuntime(exe);
    for (const auto& a : args) command += L" " + QuoteForRuntime(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                          workDir.empty() ? nullptr : workDir.c_str(), &si, &pi))
        return unique_handle();
    unique_handle thread(pi.hThread);
    return unique_handle(pi.hProcess);
}

}  // namespace

TProcessResult RunProcess(const std::wstring& exe, const std::vector<std::wstring>& args,
                          const std::wstring& workDir) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    unique_handle readEnd(readRaw), writeEnd(writeRaw);
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    const unique_handle process = StartWithOutput(exe, args, writeEnd.get(), NoConsole, workDir);
    if (!process) throw std::runtime_error("CreateProcessW failed");
    writeEnd.reset();  // the child holds the only write end now, so the read ends with it

    TProcessResult result;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) result.sOut.append(buffer, got);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    result.nExitCode = code;
    return result;
}

std::optional<DWORD> RunProgram(const std::wstring& exe, const std::vector<std::wstring>& args, DWORD timeoutMs) {
    // The child's messages (fsdpack's usage, say) would only clutter the test output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    unique_hfile nul(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr));
    const unique_handle process = StartWithOutput(exe, args, nul.get(), NoConsole);
    if (!process) return std::nullopt;
    if (::WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), 5000);
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return std::nullopt;
    return code;
}

std::optional<DWORD> Pack(const std::wstring& plain, const std::wstring& doc, const std::vector<std::wstring>& args) {
    std::vector<std::wstring> all{plain, doc};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(BinFolder() + L"fsdpack.exe", all);
}

unsigned EndProcessesFrom(const std::wstring& folder, DWORD waitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + waitMs;
    unsigned strays = 0;
    const unique_hfile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        const unique_handle process(
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
        if (!process) continue;
        std::wstring image(32768, L'\0');
        DWORD size = static_cast<DWORD>(image.size());
        if (!::QueryFullProcessImageNameW(process.get(), 0, image.data(), &size)) continue;
        image.resize(size);
        if (image.size() <= folder.size() ||
            ::CompareStringOrdinal(image.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                   static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL)
            continue;
        const ULONGLONG now = ::GetTickCount64();
        if (::WaitForSingleObject(process.get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0) == WAIT_OBJECT_0)
            continue;
        ++strays;
        ::TerminateProcess(process.get(), 1);
    }
    return strays;
}
