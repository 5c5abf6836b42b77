// The owner's side of Dvardek: what a program that starts Dvardek needs to
// write its parameter file, keep the named mutex that keeps it resident,
// find its hidden request window and send it decrypt requests.
#pragma once

#include "contract/WireContract.h"
#include "support/Norva.Handle.h"

#include <nlohmann/json.hpp>

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace owner {

// The contract's values under the owner's names (contract/WireContract.h).
inline constexpr auto& kWindowClass = RequestWindowClass;
inline constexpr auto& kWindowText = RequestWindowText;
inline constexpr ULONG_PTR kDecryptRequest = DecryptRequestKind;
inline constexpr LRESULT kDecrypted = RequestDecrypted;
inline constexpr LRESULT kSendFailed = -1;
inline constexpr auto& kDefaultAccessCode = DefaultAccessCode;
inline constexpr auto& kDefaultParamFileName = DefaultParamFileName;

// Exit codes of Dvardek.
inline constexpr DWORD kExitNormal = ExitNormal;
inline constexpr DWORD kExitOwnerGone = ExitOwnerGone;
inline constexpr DWORD kExitNoOwnerName = ExitOwnerMutexEmpty;

// A named mutex created and owned by this thread. Dvardek stays resident for
// as long as any handle to it is open, so closing it is how the owner ends
// the resident process.
class TOwnerMutex {
public:
    // CreateNew: a mutex of that name that already exists (made, or held,
    // by another process) is refused, as ERROR_ALREADY_EXISTS.
    enum class TCreate { OpenOrCreate, CreateNew };
    TOwnerMutex() = default;
    // Throws std::system_error when the mutex cannot be created.
    explicit TOwnerMutex(const std::wstring& name, TCreate create = TCreate::OpenOrCreate);

    [[nodiscard]] const std::wstring& Name() const { return name_; }
    [[nodiscard]] bool IsOpen() const { return static_cast<bool>(handle_); }
    // Gives up ownership but keeps the handle: the mutex still exists.
    bool Release();
    void Close() { handle_.reset(); }

private:
    std::wstring name_;
    unique_handle handle_;
};

// A name no other run on this machine uses and no other process can guess
// (the process id and 128 random bits), in this session's own namespace
// (prefix "Local\"), apart from the names of other users' sessions.
[[nodiscard]] std::wstring MakeUniqueMutexName();

// The parameter file's keys. Every key is written, an empty text included:
// Dvardek reads an empty text exactly as a missing key. RequestToken is the
// exception: it is written only when set, since an empty one is refused.
struct TOwnerParam {
    bool Trace = false;
    std::wstring TracePath;
    std::wstring FsDir;
    std::int64_t Type = 0;
    std::wstring OwnerX;
    std::wstring EncPath;
    std::wstring DecPath;
    std::wstring RequestToken;
};
inline constexpr std::int64_t kTypeResident = TypeResident;

[[nodiscard]] nlohmann::json MakeParamJson(const TOwnerParam& param);
// UTF-8 without byte-order mark, replacing any file of that name.
[[nodiscard]] bool WriteParamFile(const std::wstring& path, const nlohmann::json& json);
[[nodiscard]] bool WriteTextFile(const std::wstring& path, std::string_view bytes);

// The parameter file's default place: beside the executable.
[[nodiscard]] std::wstring DefaultParamPath(const std::wstring& exePath);
// A new parameter-file path for one start, in a folder of this user's local
// application data that only this user may open (the file can hold the
// request token): the folder is created, or its access list set again, with
// a protected list that grants the current user alone. Absolute, so that it
// can go to Dvardek as "/p". Throws std::system_error when the folder cannot
// be made private.
[[nodiscard]] std::wstring PrivateParamPath();
// The folder PrivateParamPath uses, made private as it describes.
[[nodiscard]] std::wstring PrivateParamFolder();
// The security descriptor that folder gets: a protected access list with one
// entry, full access for the current user, inherited by what the folder holds.
using TLocalMemory = std::unique_ptr<void, HLOCAL(WINAPI*)(HLOCAL)>;
[[nodiscard]] TLocalMemory OwnerOnlyDescriptor();

// One argument as Dvardek's command-line reader splits it: a double quote
// opens and closes a run, a backslash means nothing. A double quote inside an
// argument cannot be passed and throws std::invalid_argument.
[[nodiscard]] std::wstring QuoteArgument(std::wstring_view arg);
[[nodiscard]] std::wstring BuildCommandLine(const std::wstring& exePath, const std::vector<std::wstring>& args);

// A started Dvardek process. A child still running when the object goes is
// terminated, so no test or tool leaves a resident process behind.
class TDvardekProcess {
public:
    TDvardekProcess() = default;
    TDvardekProcess(TDvardekProcess&& other) noexcept
        : process_(std::move(other.process_)), pid_(std::exchange(other.pid_, 0)) {}
    TDvardekProcess& operator=(TDvardekProcess&& other) noexcept;
    ~TDvardekProcess();

    // workDir empty: the caller's current folder; flags go to CreateProcessW
    // (CREATE_NEW_PROCESS_GROUP keeps the owner's Ctrl+C from the child).
    // With a job, the process joins it before its first instruction runs, so
    // an owner killed at any moment never leaves it outside the job (a job
    // that will not take it, as a nested job on Windows 7, leaves it as
    // started). False with GetLastError set when the process cannot be created.
    [[nodiscard]] bool Start(const std::wstring& exePath, const std::vector<std::wstring>& args,
                             const std::wstring& workDir = {}, DWORD flags = 0, HANDLE job = nullptr);
    [[nodiscard]] DWORD Pid() const { return pid_; }
    [[nodiscard]] HANDLE Handle() const { return process_.get(); }
    [[nodiscard]] bool Running() const;
    // The exit code, or nothing when the process is still running after timeoutMs.
    [[nodiscard]] std::optional<DWORD> WaitExit(DWORD timeoutMs) const;
    void Kill(UINT exitCode = 1);

private:
    unique_handle process_;
    DWORD pid_ = 0;
};

// Handles held by the process (PROCESS_QUERY_LIMITED_INFORMATION access
// suffices), or nothing when they cannot be counted.
[[nodiscard]] std::optional<DWORD> ProcessHandleCount(HANDLE process);

// The request window of the process pid (by its class and process, whatever
// its caption), polled for until it appears, the process (when given) has
// ended or timeoutMs has passed; nullptr if none.
[[nodiscard]] HWND FindRequestWindow(DWORD pid, DWORD timeoutMs, HANDLE process = nullptr);

// A fresh request token for one resident start: 32 hexadecimal digits from
// the system's random number generator. Throws std::system_error when it
// gives none. Keep it secret: never log it or show it.
[[nodiscard]] std::wstring MakeRequestToken();

// {"EncPath":..., "DecPath":..., "Token":...} as UTF-16 text; no "Token"
// member when token is empty.
[[nodiscard]] std::wstring MakeRequestJson(std::wstring_view encPath, std::wstring_view decPath,
                                           std::wstring_view token = {});
// The text's UTF-16 code units followed by one NUL code unit.
[[nodiscard]] std::vector<std::byte> PayloadBytes(std::wstring_view text);

// The window's answer, or kSendFailed when the send fails or times out.
[[nodiscard]] LRESULT SendCopyData(HWND hwnd, ULONG_PTR dwData, const std::vector<std::byte>& bytes,
                                   DWORD timeoutMs);
[[nodiscard]] LRESULT SendDecryptRequest(HWND hwnd, std::wstring_view encPath, std::wstring_view decPath,
                                         DWORD timeoutMs, std::wstring_view token = {});

// The highest request kind the window serves: its answer to
// ServedKindsRequestKind, RequestFailed from a Dvardek that predates it, or
// kSendFailed.
[[nodiscard]] LRESULT ServedKinds(HWND hwnd, DWORD timeoutMs);

// A decrypt request's answer and what it can say.
struct TDecryptAnswer {
    LRESULT nAnswer = kSendFailed;  // the window's answer, or kSendFailed
    bool bSaysWhy = false;          // a DecryptWhyRequestKind answer; else DecryptRequestKind's 10 or 0
};

// Decrypt requests to one resident window that say why where it can: the
// window is asked once which kinds it serves, then every request goes as
// DecryptWhyRequestKind, or as DecryptRequestKind to a Dvardek that predates
// it. A send that fails leaves the question open for the next request.
class TDecryptClient {
public:
    TDecryptClient(HWND hwnd, std::wstring token) : hwnd_(hwnd), token_(std::move(token)) {}

    [[nodiscard]] TDecryptAnswer Decrypt(std::wstring_view encPath, std::wstring_view decPath, DWORD timeoutMs);
    // Known after the first answered question: whether answers say why.
    [[nodiscard]] std::optional<bool> SaysWhy() const { return saysWhy_; }

private:
    HWND hwnd_;
    std::wstring token_;
    std::optional<bool> saysWhy_;
};

}  // namespace owner
