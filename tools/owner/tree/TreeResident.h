// One resident Dvardek of dvardek-owner tree: its own owner mutex (a new one,
// under a name nobody can guess), request token, parameter file and trace
// log, its window found by its process id, and a process group of its own so
// that the operator's Ctrl+C reaches the tool alone. Requests go through the
// owner client, which uses the answers that say why wherever Dvardek gives
// them; the log is read only for a request that did not succeed (Dvardek
// writes nothing for one that does), as the resident's own account of it.
#pragma once

#include "tools/owner/client/OwnerMutex.h"
#include "tools/owner/client/OwnerProcess.h"
#include "tools/owner/client/OwnerRequest.h"

#include <cstdint>
#include <optional>
#include <string>

namespace owner::tree {

struct TResidentSetup {
    std::wstring Exe;
    std::wstring FsDir;
    std::wstring WorkFolder;  // private: the trace logs, with trailing backslash
    HANDLE Job = nullptr;     // every resident is put in it, so none outlives the owner
    DWORD WindowTimeoutMs = 30000;
};

enum class TAnswerKind { Answered, Died, TimedOut };

struct TAnswer {
    TAnswerKind Kind = TAnswerKind::Answered;
    LRESULT Result = 0;
    bool SaysWhy = false;  // Result is an answer of the request kind that says why
    std::string Log;       // UTF-8 lines the log gained during a request that did not succeed
    DWORD ExitCode = 0;    // when Died
};

class TTreeResident {
public:
    TTreeResident(const TResidentSetup& setup, int slot) : setup_(setup), slot_(slot) {}
    ~TTreeResident() { Release(0); }
    TTreeResident(const TTreeResident&) = delete;
    TTreeResident& operator=(const TTreeResident&) = delete;

    // A fresh process (the old one, if any, is ended). False with the reason.
    [[nodiscard]] bool Start(std::wstring& why);
    [[nodiscard]] bool Running() const { return client_.has_value() && process_.Running(); }
    [[nodiscard]] DWORD Pid() const { return process_.Pid(); }
    // A process that died or gave no answer in time is ended; Running() is
    // then false and the next Start replaces it.
    [[nodiscard]] TAnswer Decrypt(const std::wstring& source, const std::wstring& destination, DWORD timeoutMs);
    // Closes the owner mutex: the resident ends with 99 at its next tick.
    // Waits up to waitMs for that, then ends it.
    void Release(DWORD waitMs);
    // Processor time of every process this slot has ended, in seconds.
    [[nodiscard]] double CpuSeconds() const { return cpuSeconds_; }

private:
    [[nodiscard]] std::string NewLogBytes();
    void CountEnded();

    const TResidentSetup& setup_;
    int slot_;
    int generation_ = 0;
    TOwnerMutex mutex_;
    TDvardekProcess process_;
    bool counted_ = true;  // the process's time is in cpuSeconds_ (or there is none)
    std::optional<TDecryptClient> client_;
    std::wstring logPath_;
    std::uint64_t logRead_ = 0;
    double cpuSeconds_ = 0;
};

}  // namespace owner::tree
