// A resident Dvardek of a stage, started the way an owner starts it: a
// parameter file asking for resident mode, a fresh owner mutex, the request
// window found; requests sent to it. Ended when the object goes if still
// running. A start that fails, or no request window, is a test failure
// (Ready() false).
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/kit/Stage.h"
#include "tools/owner/client/OwnerMutex.h"
#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerProcess.h"

inline constexpr DWORD kSendTimeoutMs = 60000;
inline constexpr LRESULT kNoAnswer = -1;

struct TResidentSetup {
    std::wstring fsDir{};        // the parameter file's packager folder
    bool createMutex = true;     // false: the owner's mutex is named but not made here
    std::wstring ownerMutex{};   // the mutex's name; empty: a fresh one
    std::wstring requestToken{}; // in the parameter file, and sent by Decrypt
    bool trace = true;           // the trace log at the stage's LogPath()
    bool inWorkDir = false;      // started in the stage's work folder, not beside the executable

    bool operator==(const TResidentSetup&) const = default;
};

// A parameter file's JSON text.
[[nodiscard]] std::string ParamText(const owner::TOwnerParam& param);

class TResident {
public:
    explicit TResident(const TStage& stage, const TResidentSetup& setup = {});

    [[nodiscard]] bool Ready() const { return window_ != nullptr; }
    [[nodiscard]] HWND Window() const { return window_; }
    [[nodiscard]] DWORD Pid() const { return process_.Pid(); }
    [[nodiscard]] bool Running() const { return process_.Running(); }
    owner::TOwnerMutex& Mutex() { return mutex_; }
    owner::TDvardekProcess& Process() { return process_; }
    [[nodiscard]] const std::wstring& Token() const { return token_; }

    // The block as the owner client sends it.
    LRESULT Send(ULONG_PTR dwData, const std::vector<std::byte>& bytes) const;
    // A block the test lays out itself: data may be null whatever cbData says.
    LRESULT Send(ULONG_PTR dwData, const void* data, DWORD cbData, DWORD timeoutMs = kSendTimeoutMs) const;
    LRESULT SendText(const std::wstring& text) const;  // dwData 1, text and a closing NUL
    // A decrypt request, with the request token when there is one.
    LRESULT Decrypt(const std::wstring& encPath, const std::wstring& decPath) const;
    // Log lines (timestamps cut off) written since the last call.
    std::vector<std::wstring> NewLines();

    // The owner goes away: the watchdog must end the process with 99.
    void CloseMutex() { mutex_.Close(); }
    [[nodiscard]] std::optional<DWORD> WaitExit(DWORD timeoutMs) const { return process_.WaitExit(timeoutMs); }
    // Open handles of the process, or nothing when it cannot be read.
    [[nodiscard]] std::optional<DWORD> HandleCount() const;
    // Committed private bytes of the process, or nothing when they cannot be read.
    [[nodiscard]] std::optional<SIZE_T> PrivateBytes() const;

private:
    const TStage& stage_;
    owner::TOwnerMutex mutex_;
    owner::TDvardekProcess process_;
    HWND window_ = nullptr;
    size_t seen_ = 0;
    std::wstring token_;
};
