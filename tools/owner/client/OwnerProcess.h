// Starting Dvardek with its command line, and waiting for its exit code.
#pragma once

#include "contract/WireContract.h"
#include "support/Norva.Handle.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace owner {

inline constexpr auto& kDefaultAccessCode = DefaultAccessCode;

// Exit codes of Dvardek.
inline constexpr DWORD kExitNormal = ExitNormal;
inline constexpr DWORD kExitOwnerGone = ExitOwnerGone;
inline constexpr DWORD kExitNoOwnerName = ExitOwnerMutexEmpty;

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
    // With a job, the process is created in it (Windows 10 and later), or
    // joins it before its first instruction runs, so an owner killed at any
    // moment, inside this call included where the system allows, never leaves
    // it outside the job (a job that will not take it, as a nested job on
    // Windows 7, leaves it as started). False with GetLastError set when the
    // process cannot be created.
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

}  // namespace owner
