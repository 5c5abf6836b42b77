// What tests share: a temporary folder, whole-file reads and writes, child
// processes with their output, environment switches for the stand-in library,
// and protected documents made by fsdpack. Header-only, so every test
// program takes it without another library.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Path.h"
#include "support/Norva.Win32.h"

// The folder of the running test, which holds the built tools and libraries.
inline std::wstring BinFolder() { return ExeFolder(); }

// Bytes of a file; "<missing>" when it cannot be read, so a failed
// comparison says why.
inline std::string ReadBytes(const std::wstring& path) {
    unique_hfile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<missing>";
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

// Replaces the file, making its folders first.
inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
    const std::wstring folder = ExtractFilePath(path);
    if (!folder.empty()) ForceDirectories(folder);
    unique_hfile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (f) ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// The file's lines without their line ends; none when the file is missing.
inline std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    const std::string all = ReadBytes(path);
    if (all == "<missing>") return lines;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A fresh folder under %TEMP% for one test, with its trailing backslash;
// removed with everything in it.
class TTempFolder {
public:
    TTempFolder() {
        static std::atomic<int> counter{0};
        wchar_t temp[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temp);
        path = std::wstring(temp) + L"dvk-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter) + L"\\";
        DeleteDir(path, true, nullptr);
        ForceDirectories(path);
    }
    ~TTempFolder() { DeleteDir(path, true, nullptr); }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    [[nodiscard]] const std::wstring& Path() const { return path; }
    [[nodiscard]] std::wstring operator/(const std::wstring& name) const { return path + name; }
    // Writes bytes to a file under the folder and gives its path.
    std::wstring Write(const std::wstring& name, const std::string& bytes) const {
        WriteBytes(path + name, bytes);
        return path + name;
    }

private:
    std::wstring path;
};

// Sets an environment variable for this process and the children it starts,
// and puts the old value back at the end.
class TScopedEnv {
public:
    TScopedEnv(std::wstring name, const std::wstring& value) : sName(std::move(name)) {
        wchar_t old[4096];
        const DWORD n = ::GetEnvironmentVariableW(sName.c_str(), old, 4096);
        bHadOld = n > 0 && n < 4096;
        if (bHadOld) sOld.assign(old, n);
        ::SetEnvironmentVariableW(sName.c_str(), value.c_str());
    }
    ~TScopedEnv() { ::SetEnvironmentVariableW(sName.c_str(), bHadOld ? sOld.c_str() : nullptr); }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::wstring sName;
    std::wstring sOld;
    bool bHadOld = false;
};

struct TProcessResult {
    unsigned long nExitCode = 0;
    std::string sOut;  // stdout and stderr, bytes as written
};

// One argument quoted the way the C runtime splits a command line.
inline std::wstring QuoteForRuntime(const std::wstring& arg) {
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

// Runs exe with args and waits for it, collecting what it writes.
inline TProcessResult RunProcess(const std::wstring& exe, const std::vector<std::wstring>& args) {
    std::wstring command = QuoteForRuntime(exe);
    for (const auto& a : args) command += L" " + QuoteForRuntime(a);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    if (!::CreatePipe(&readRaw, &writeRaw, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    unique_handle readEnd(readRaw), writeEnd(writeRaw);
    ::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.get();
    si.hStdError = writeEnd.get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &si, &pi))
        throw std::runtime_error("CreateProcessW failed");
    unique_handle process(pi.hProcess), thread(pi.hThread);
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

// Protects plain bytes into a document with fsdpack; extra are its options.
inline void MakeDocument(const std::wstring& path, const std::string& plain,
                         const std::vector<std::wstring>& extra = {}) {
    const std::wstring plainPath = path + L".plain";
    WriteBytes(plainPath, plain);
    std::vector<std::wstring> args{plainPath, path};
    args.insert(args.end(), extra.begin(), extra.end());
    const TProcessResult r = RunProcess(BinFolder() + L"fsdpack.exe", args);
    ::DeleteFileW(plainPath.c_str());
    ASSERT_EQ(r.nExitCode, 0u) << r.sOut;
}
