// The command line of dvardek-owner, read into a plain command that the
// tool then runs. Kept apart from the running so that tests reach it.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace owner {

enum class TOwnerMode { OneShot, CmdLine, Resident, Tree };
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
    TOwnerMode Mode = TOwnerMode::OneShot;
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
    // tree
    std::wstring From;
    std::wstring To;
    std::wstring ReportPath;  // empty: no report
    int Jobs = 1;
    bool Overwrite = false;
};

class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// args: the arguments after the program name. Throws TUsageError.
[[nodiscard]] TOwnerCommand ParseOwnerArgs(const std::vector<std::wstring>& args);

extern const char kOwnerUsage[];

}  // namespace owner
