// The command line of dvardek-owner, read with CLI11 into a plain command
// that the tool then runs. Kept apart from the running so that tests reach it.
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
    std::string Help;  // --help was asked for: this text is all there is to print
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
    bool ReportAppend = false;
    int Jobs = 1;
    bool Overwrite = false;
    bool NoFlush = false;  // results left to the system's own writing (a scratch destination)
    bool DryRun = false;
    bool NoCount = false;
    std::vector<std::wstring> Excludes;
    unsigned ShardIndex = 0;
    unsigned ShardCount = 1;
};

// A command line that cannot run: the message, and the usage of the command
// it was meant for (of the whole tool when no command was recognised).
class TUsageError : public std::runtime_error {
public:
    TUsageError(const std::string& message, std::string usage)
        : std::runtime_error(message), usage_(std::move(usage)) {}
    [[nodiscard]] const std::string& Usage() const { return usage_; }

private:
    std::string usage_;
};

// args: the arguments after the program name. Throws TUsageError.
[[nodiscard]] TOwnerCommand ParseOwnerArgs(const std::vector<std::wstring>& args);

// "K/N" of --shard: K from 0 to N-1 (a scheduler's process number fits).
// False for anything else.
[[nodiscard]] bool ParseShard(const std::string& text, unsigned& index, unsigned& count);

}  // namespace owner
