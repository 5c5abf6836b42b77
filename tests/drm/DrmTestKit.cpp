/*
 * Helpers for tests that work on real files, environment variables and child processes. The folder
 * and environment types do their work in the constructor and undo it in the destructor, so a
 * test's changes last as long as its scope. Documents are made by running fsdpack.exe through the
 * same process runner the tests can use, and the file helpers work on raw bytes, so line ends
 * arrive unchanged.
 */
#include "tests/drm/DrmTestKit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Win32.h"

namespace {

// Quotes one argument so that the usual Windows argv parsing gives it back unchanged. A run of
// backslashes is held back until the next character shows whether it must be doubled: a\"b has one
// before a quote, so 1 * 2 + 1 = 3 are written, then the quote.
std::wstring QuoteArg(const std::wstring& arg) {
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

}  // namespace

TTempFolder::TTempFolder() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    sPath = std::wstring(temp) + L"dvk-drm-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter) + L"\\";
    // Process ids are reused, so an earlier run may have left a folder of this name.
    DeleteDir(sPath, true, nullptr);
    ::CreateDirectoryW(sPath.c_str(), nullptr);
}

TTempFolder::~TTempFolder() { DeleteDir(sPath, true, nullptr); }

TScopedEnv::TScopedEnv(std::wstring name, const std::wstring& value) : sName(std::move(name)) {
    wchar_t old[4096];
    const DWORD n = ::GetEnvironmentVariableW(sName.c_str(), old, 4096);
    bHadOld = n > 0 && n < 4096;
    if (bHadOld) sOld.assign(old, n);
    ::SetEnvironmentVariableW(sName.c_str(), value.c_str());
}

// A null value deletes the variable instead of setting it empty.
TScopedEnv::~TScopedEnv() { ::SetEnvironmentVariableW(sName.c_str(), bHadOld ? sOld.c_str() : nullptr); }

TProcessResult RunProcess(const std::wstring& exe, const std::vector<std::wstring>& args) {
    std::wstring command = QuoteArg(exe);
    for (const auto& a : args) command += L" " + QuoteArg(a);

    // Both pipe ends start inheritable; the read end is then withdrawn, so the child gets only the
    // write end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    unique_handle readEnd(readRaw), writeEnd(writeRaw);
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = writeEnd.get();
    si.hStdError = writeEnd.get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &si, &pi))
        throw std::runtime_error("CreateProcessW failed");
    unique_handle process(pi.hProcess), thread(pi.hThread);
    writeEnd.reset();  // the child holds the only write end now, so the read ends with it

    TProcessResult result;
    // The pipe is drained before the wait, since a child blocked on a full pipe would never exit.
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) result.sOut.append(buffer, got);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    result.nExitCode = code;
    return result;
}

std::wstring BinFolder() { return ExeFolder(); }

void MakeDocument(const std::wstring& path, const std::string& plain, const std::vector<std::wstring>& extra) {
    const std::wstring plainPath = path + L".plain";
    WriteBytes(plainPath, plain);
    std::vector<std::wstring> args{plainPath, path};
    args.insert(args.end(), extra.begin(), extra.end());
    const TProcessResult r = RunProcess(BinFolder() + L"fsdpack.exe", args);
    ::DeleteFileW(plainPath.c_str());
    // A failed ASSERT returns from this function only; the caller goes on.
    ASSERT_EQ(r.nExitCode, 0u) << r.sOut;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty line in the middle is kept, but a final line end adds none: "a\r\n\r\nb\r\n" gives a,
// an empty line and b.
std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadBytes(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
