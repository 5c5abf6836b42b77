// One resident Dvardek of dvardek-owner tree: its own owner mutex, request
// token, parameter file and trace log, and its window found by its process
// id. The log is read as the resident's account of each request: it serves
// one request at a time, so the lines its log gained during a request are
// that request's.
#pragma once

#include "tools/owner/OwnerClient.h"

#include <cstdint>
#include <string>

namespace owner::tree {

struct TResidentSetup {
    std::wstring Exe;
    std::wstring FsDir;
    std::wstring WorkFolder;  // private: parameter files and trace logs, with trailing backslash
    HANDLE Job = nullptr;     // every resident is put in it, so none outlives the owner
    DWORD WindowTimeoutMs = 30000;
};

enum class TAnswerKind { Answered, Died, TimedOut };

struct TAnswer {
    TAnswerKind Kind = TAnswerKind::Answered;
    LRESULT Result = 0;
    std::string Log;    // UTF-8 lines the log gained during the request
    DWORD ExitCode = 0;  // when Died
};

class TTreeResident {
public:
    TTreeResident(const TResidentSetup& setup, int slot) : setup_(setup), slot_(slot) {}
    ~TTreeResident() { Release(0); }
    TTreeResident(const TTreeResident&) = delete;
    TTreeResident& operator=(const TTreeResident&) = delete;

    // A fresh process (the old one, if any, is ended). False with the reason.
    [[nodiscard]] bool Start(std::wstring& why);
    [[nodiscard]] bool Running() const { return hwnd_ != nullptr && process_.Running(); }
    [[nodiscard]] DWORD Pid() const { return process_.Pid(); }
    // A process that died or gave no answer in time is ended; Running() is
    // then false and the next Start replaces it.
    [[nodiscard]] TAnswer Decrypt(const std::wstring& source, const std::wstring& destination, DWORD timeoutMs);
    // Closes the owner mutex: the resident ends with 99 at its next tick.
    // Waits up to waitMs for that, then ends it.
    void Release(DWORD waitMs);

private:
    [[nodiscard]] std::string NewLogBytes();

    const TResidentSetup& setup_;
    int slot_;
    int generation_ = 0;
    TOwnerMutex mutex_;
    TDvardekProcess process_;
    HWND hwnd_ = nullptr;
    std::wstring token_;
    std::wstring logPath_;
    std::uint64_t logRead_ = 0;
};

}  // namespace owner::tree
