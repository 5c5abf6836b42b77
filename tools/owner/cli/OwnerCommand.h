// The options of oneshot, cmdline and resident, which share most of them:
// as CLI11 fills them, and as the commands run them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace owner {

enum class TResidentEnd { Mutex, Close };

// One message of a resident session: a decrypt request, or any text sent
// as it is with any request kind.
struct TOwnerRequest {
    bool Raw = false;
    ULONG_PTR Kind = 1;
    std::wstring EncPath;
    std::wstring DecPath;
    std::wstring Text;
};

struct TOwnerCommand {
    std::wstring Exe;
    std::wstring EncPath;
    std::wstring DecPath;
    std::wstring FsDir;
    std::wstring TracePath;
    std::wstring ParamPath;  // empty: a new file in the private folder; always passed as "/p"
    std::wstring AccessCode;
    std::wstring MutexName;  // empty: a unique name
    std::vector<TOwnerRequest> Requests;
    int Count = 1;
    DWORD KeepMs = 0;
    DWORD RequestTimeoutMs = 30000;
    DWORD WindowTimeoutMs = 10000;
    DWORD ExitTimeoutMs = 60000;
    TResidentEnd End = TResidentEnd::Mutex;
    bool Quiet = false;
    bool NoToken = false;  // resident without a request token
};

// The values the commands' options fill: numbers and flags in place, texts
// as UTF-8 until Take.
struct TOwnerReader {
    TOwnerCommand cmd;
    std::string exe, enc, dec, fsdir, trace, param, code, mutex, end;
    std::vector<std::string> requests, raws, rawKinds;

    [[nodiscard]] TOwnerCommand Take() const;
};

}  // namespace owner
