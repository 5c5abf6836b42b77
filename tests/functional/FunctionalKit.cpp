#include "tests/functional/FunctionalKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <filesystem>
#include <iostream>

#include "support/Norva.Format.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/trace/DebugCapture.h"

namespace functional {

namespace fs = std::filesystem;

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

constexpr size_t TimestampLength = 22;

// "[yyyy-mm-dd hh:nn:ss] "
bool IsTimestamp(std::wstring_view s) {
    if (s.size() < TimestampLength) return false;
    constexpr std::wstring_view shape = L"[0000-00-00 00:00:00] ";
    for (size_t i = 0; i < TimestampLength; ++i) {
        if (shape[i] == L'0' ? !std::iswdigit(s[i]) : s[i] != shape[i]) return false;
    }
    return true;
}

std::wstring CutTimestamp(const std::wstring& line) {
    EXPECT_TRUE(IsTimestamp(line)) << "line without its timestamp: " << WideToUtf8(line);
    return IsTimestamp(line) ? line.substr(TimestampLength) : line;
}

}  // namespace

std::vector<std::wstring> ReadLogLines(const std::wstring& path) {
    std::vector<std::wstring> lines;
    const std::string bytes = ReadBytes(path);
    if (bytes == "<missing>") return lines;
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF")) << "the log starts with a byte-order mark";
    const std::wstring text = Utf8ToWide(bytes);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        EXPECT_NE(end, std::wstring::npos) << "the log's last line has no CR LF";
        if (end == std::wstring::npos) break;
        lines.push_back(CutTimestamp(text.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

std::vector<std::wstring> DebugMessages(const std::vector<std::wstring>& raw) {
    std::vector<std::wstring> lines;
    for (std::wstring line : raw) {
        if (line.ends_with(L"\r\n")) line.resize(line.size() - 2);
        lines.push_back(CutTimestamp(line));
    }
    return lines;
}

std::string U8(const std::wstring& text) { return WideToUtf8(text); }

std::vector<std::string> U8Lines(const std::vector<std::wstring>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(WideToUtf8(line));
    return out;
}

bool StartDvardek(owner::TDvardekProcess& process, const std::wstring& exe, const std::vector<std::wstring>& args,
                  const std::wstring& dir) {
    // As with fsdpack: a start that fails on a busy machine is tried again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (process.Start(exe, args, dir)) return true;
        std::cerr << "Dvardek.exe did not start (error " << ::GetLastError() << ")\n";
        ::Sleep(200);
    }
    return false;
}

TSandbox::TSandbox(bool withLibrary, bool withFsDir) {
    static unsigned counter = 0;
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = info ? Utf8ToWide(info->name()) : L"case";
    for (wchar_t& c : name) {
        if (!std::iswalnum(c)) c = L'_';
    }
    dir_ = std::wstring(base) + L"dvk-func-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(++counter) + L"-" + name.substr(0, 40) + L"\\";
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::create_directories(dir_);
    const std::wstring bin = BinFolder();
    EXPECT_TRUE(::CopyFileW((bin + L"Dvardek.exe").c_str(), Exe().c_str(), FALSE)) << "Dvardek.exe not built";
    if (withLibrary) UseLibrary(bin + L"FasooPackagerADK_DLL.dll");
    if (withFsDir) MakeFolder(L"fsdinitg");
}

TSandbox::~TSandbox() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void TSandbox::UseLibrary(const std::wstring& dllPath) const {
    EXPECT_TRUE(::CopyFileW(dllPath.c_str(), (dir_ + L"FasooPackagerADK_DLL.dll").c_str(), FALSE))
        << "stand-in library not built: " << WideToUtf8(dllPath);
}

void TSandbox::MakeFolder(const std::wstring& name) const { fs::create_directories(dir_ + name); }

std::wstring TSandbox::Protect(const std::wstring& name, const std::string& plain,
                               const std::vector<std::wstring>& args) const {
    const std::wstring doc = dir_ + name;
    // Under Wine a process start now and then fails on a busy machine; the
    // document is what this test needs, so the start is tried again.
    for (int attempt = 1;; ++attempt) {
        try {
            MakeDocument(doc, plain, args);
            return doc;
        } catch (const std::runtime_error& e) {
            const DWORD error = ::GetLastError();
            if (attempt == 3) {
                ADD_FAILURE() << "fsdpack: " << e.what() << ", error " << error;
                return doc;
            }
            std::cerr << "fsdpack did not start (" << e.what() << ", error " << error << "); trying again\n";
            ::Sleep(200);
        }
    }
}

std::optional<DWORD> TSandbox::Run(const std::vector<std::wstring>& args, DWORD timeoutMs) const {
    owner::TDvardekProcess process;
    if (!StartDvardek(process, Exe(), args, dir_)) {
        ADD_FAILURE() << "Dvardek.exe does not start, error " << ::GetLastError();
        return std::nullopt;
    }
    return process.WaitExit(timeoutMs);
}

TSandbox::TDebugResult TSandbox::RunDebug(const std::vector<std::wstring>& args) const {
    TDebugRun run = RunUnderDebugger(owner::BuildCommandLine(Exe(), args));
    for (int attempt = 2; !run.started && attempt <= 3; ++attempt) {
        ::Sleep(200);
        run = RunUnderDebugger(owner::BuildCommandLine(Exe(), args));
    }
    EXPECT_TRUE(run.started) << "Dvardek.exe does not start under the debugger";
    return {run.started, run.exitCode, DebugMessages(run.lines)};
}

std::string ParamText(const owner::TOwnerParam& param) { return owner::MakeParamJson(param).dump(); }

TResident::TResident(const TSandbox& box, const std::wstring& fsDir, bool createMutex,
                     const std::wstring& requestToken)
    : box_(box), token_(requestToken) {
    const std::wstring name = owner::MakeUniqueMutexName();
    if (createMutex) mutex_ = owner::TOwnerMutex(name);
    owner::TOwnerParam param;
    param.Trace = true;
    param.TracePath = box.LogPath();
    param.FsDir = fsDir;
    param.Type = owner::kTypeResident;
    param.OwnerX = name;
    param.RequestToken = requestToken;
    WriteBytes(box.ParamFile(), ParamText(param));
    if (!StartDvardek(process_, box.Exe(), {}, box.Dir())) {
        ADD_FAILURE() << "Dvardek.exe does not start, error " << ::GetLastError();
        return;
    }
    window_ = owner::FindRequestWindow(process_.Pid(), 20000, process_.Handle());
    EXPECT_NE(window_, nullptr) << "no request window";
}

LRESULT TResident::Send(ULONG_PTR dwData, const std::vector<std::byte>& bytes) const {
    return owner::SendCopyData(window_, dwData, bytes, SendTimeoutMs);
}

LRESULT TResident::SendText(const std::wstring& text) const {
    return Send(owner::kDecryptRequest, owner::PayloadBytes(text));
}

LRESULT TResident::Decrypt(const std::wstring& encPath, const std::wstring& decPath) const {
    return owner::SendDecryptRequest(window_, encPath, decPath, SendTimeoutMs, token_);
}

std::vector<std::wstring> TResident::NewLines() {
    const std::vector<std::wstring> all = box_.LogLines();
    std::vector<std::wstring> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
}

std::vector<std::byte> Utf16Bytes(const std::wstring& text) {
    std::vector<std::byte> bytes(text.size() * sizeof(wchar_t));
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

std::wstring NoSourceLine(const std::wstring& encPath) {
    return L"파수DRM 복호화 대상 파일이 없습니다. EncPath=" + encPath;
}
std::wstring NotProtectedLine(const std::wstring& encPath, int type) {
    return L"파수DRM 파일이 아닙니다. Path=" + encPath + L", Type=" + std::to_wstring(type);
}
std::wstring NoHeaderLine(const std::wstring& encPath) {
    return L"파일 헤더 정보를 가져올 수 없습니다. Path=" + encPath;
}
std::wstring RequestFailedLine(const std::wstring& encPath, int code) {
    return L"파수DRM 복호화 실패, Path=" + encPath + L", Error=" + std::to_wstring(code);
}
std::wstring StartLine(const std::wstring& encPath, const std::wstring& decPath) {
    return L"파수DRM 복호화 시작. EncPath=" + encPath + L", DecPath=" + decPath;
}
std::wstring OneShotFailedLine(int code) { return L"파수DRM 복호화 실패, Error=" + std::to_wstring(code); }
std::wstring NotJsonObjectLine(const std::wstring& path) {
    return L"매개변수 파일이 JSON 객체가 아닙니다. Path=" + path;
}
std::wstring TokenRefusedLine(bool missing) {
    return missing ? L"파수DRM 복호화 요청에 토큰이 없습니다." : L"파수DRM 복호화 요청의 토큰이 맞지 않습니다.";
}
std::wstring PathRefusedLine(const std::wstring& loggedPath) {
    return L"파수DRM 라이브러리에 전달할 수 없는 경로입니다. Path=" + loggedPath;
}
std::wstring TargetIsSourceLine(const std::wstring& decPath) {
    return L"파수DRM 복호화 저장 경로가 원본 파일입니다. DecPath=" + decPath;
}
std::wstring TargetIsFolderLine(const std::wstring& decPath) {
    return L"파수DRM 복호화 저장 경로가 폴더입니다. DecPath=" + decPath;
}
std::wstring HandlerExceptionHead(const std::wstring& className) {
    return L"TDlgvardekMain :: ENvException .. " + className + L", Msg=\"";
}

}  // namespace functional
