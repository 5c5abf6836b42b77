// Fixtures for the functional tests: each test runs the real Dvardek.exe from a
// sandbox folder of its own (a copy of the executable, and the stand-in
// packager library and packager folder when the test wants them), so the
// parameter file "#fsd.dat", "Dvardek.ini" and the trace log of one test
// never meet those of another.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/kit/TestKit.h"
#include "tools/owner/OwnerClient.h"

namespace functional {

bool Exists(const std::wstring& path);  // a file or a folder

// The message part of each trace line of a UTF-8 log file, its 22-character
// timestamp checked and cut off. No file: no lines.
std::vector<std::wstring> ReadLogLines(const std::wstring& path);
// The message part of debugger output lines (timestamp and CR LF cut off).
std::vector<std::wstring> DebugMessages(const std::vector<std::wstring>& raw);

// UTF-8 forms, so that a failing comparison prints readable text.
std::string U8(const std::wstring& text);
std::vector<std::string> U8Lines(const std::vector<std::wstring>& lines);

// Starts Dvardek; false when three tries failed.
bool StartDvardek(owner::TDvardekProcess& process, const std::wstring& exe, const std::vector<std::wstring>& args,
                  const std::wstring& dir);

class TSandbox {
public:
    // withLibrary: the stand-in library beside the executable.
    // withFsDir: an empty "fsdinitg" packager folder beside it.
    explicit TSandbox(bool withLibrary = true, bool withFsDir = true);
    ~TSandbox();
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    [[nodiscard]] const std::wstring& Dir() const { return dir_; }  // ends in a backslash
    [[nodiscard]] std::wstring Exe() const { return dir_ + L"Dvardek.exe"; }
    [[nodiscard]] std::wstring operator/(const std::wstring& name) const { return dir_ + name; }
    [[nodiscard]] std::wstring ParamFile() const { return dir_ + L"#fsd.dat"; }
    [[nodiscard]] std::wstring LogPath() const { return dir_ + L"trace.log"; }
    [[nodiscard]] std::vector<std::wstring> LogLines() const { return ReadLogLines(LogPath()); }

    // Copies another build of the library (a variant folder under bin) beside the executable.
    void UseLibrary(const std::wstring& dllPath) const;
    void MakeFolder(const std::wstring& name) const;

    // A protected document of the plain bytes; fsdpack's options as given.
    std::wstring Protect(const std::wstring& name, const std::string& plain,
                         const std::vector<std::wstring>& args = {}) const;

    // Runs Dvardek with the arguments and waits for its exit code (nothing
    // when it has not ended within the time).
    std::optional<DWORD> Run(const std::vector<std::wstring>& args, DWORD timeoutMs = 20000) const;

    // The same, as a debuggee: its exit code and the messages it wrote to
    // the debugger output (the only sink of a run without a trace log).
    struct TDebugResult {
        bool started = false;
        DWORD exitCode = 0;
        std::vector<std::wstring> messages;
    };
    TDebugResult RunDebug(const std::vector<std::wstring>& args) const;

private:
    std::wstring dir_;
};

// A parameter file's JSON text with the trace log of the sandbox switched on.
std::string ParamText(const owner::TOwnerParam& param);

// A resident Dvardek of a sandbox: started with a parameter file asking for
// resident mode, the trace log in the sandbox and a fresh owner mutex. With a
// request token, the parameter file holds it and Decrypt sends it.
class TResident {
public:
    explicit TResident(const TSandbox& box, const std::wstring& fsDir = {}, bool createMutex = true,
                       const std::wstring& requestToken = {});

    [[nodiscard]] bool Ready() const { return window_ != nullptr; }
    [[nodiscard]] HWND Window() const { return window_; }
    owner::TOwnerMutex& Mutex() { return mutex_; }
    owner::TDvardekProcess& Process() { return process_; }

    LRESULT Send(ULONG_PTR dwData, const std::vector<std::byte>& bytes) const;
    LRESULT SendText(const std::wstring& text) const;  // dwData 1, text and a closing NUL
    LRESULT Decrypt(const std::wstring& encPath, const std::wstring& decPath) const;
    [[nodiscard]] const std::wstring& Token() const { return token_; }
    // Log lines written since the last call.
    std::vector<std::wstring> NewLines();

private:
    const TSandbox& box_;
    owner::TOwnerMutex mutex_;
    owner::TDvardekProcess process_;
    HWND window_ = nullptr;
    size_t seen_ = 0;
    std::wstring token_;
};

// The text's UTF-16 code units, without a closing NUL.
std::vector<std::byte> Utf16Bytes(const std::wstring& text);

inline constexpr DWORD SendTimeoutMs = 20000;

// Lines the handler and the one-shot run write.
std::wstring NoSourceLine(const std::wstring& encPath);
std::wstring NotProtectedLine(const std::wstring& encPath, int type);
std::wstring NoHeaderLine(const std::wstring& encPath);
inline constexpr wchar_t NoCpidLine[] = L"CPID 값을 확인 할 수 없습니다.";
inline constexpr wchar_t NoFsDirLine[] = L"FSD 폴더가 없습니다.";
std::wstring RequestFailedLine(const std::wstring& encPath, int code);
std::wstring StartLine(const std::wstring& encPath, const std::wstring& decPath);
std::wstring OneShotFailedLine(int code);
inline constexpr wchar_t OneShotDoneLine[] = L"파수DRM 복호화 성공";
std::wstring NotJsonObjectLine(const std::wstring& path);
// The line of a request refused for its token: none given, or another one.
std::wstring TokenRefusedLine(bool missing);
inline constexpr wchar_t BadTokenSettingLine[] =
    L"요청 토큰(RequestToken)이 16자 이상의 문자열이 아닙니다. 상주하지 않고 끝냅니다.";
// The line of a path the library cannot take exactly; the path as the log
// writes it (control characters escaped).
std::wstring PathRefusedLine(const std::wstring& loggedPath);
// The lines of a destination refused before the library sees the run; the
// path as given.
inline constexpr wchar_t NoTargetLine[] = L"파수DRM 복호화 저장 경로가 비어 있습니다.";
std::wstring TargetIsSourceLine(const std::wstring& decPath);
std::wstring TargetIsFolderLine(const std::wstring& decPath);
// The self-test button's refusals: a resident start with a request token, and
// the settings file's "SelfTest" other than 1.
inline constexpr wchar_t SelfTestTokenLine[] =
    L"요청 토큰(RequestToken)이 있는 상주 실행에서는 자체 시험을 하지 않습니다.";
inline constexpr wchar_t SelfTestOffLine[] = L"자체 시험이 설정(Dvardek.ini의 SelfTest)으로 꺼져 있습니다.";
// The exception trace line of the request handler, up to the message.
std::wstring HandlerExceptionHead(const std::wstring& className);
inline constexpr wchar_t HandlerExceptionTail[] = L"\" : Info = Fail .. process_WM_COPYDATA()";

}  // namespace functional
