// The running parts the commands share.
#include "tools/owner/cli/OwnerRun.h"

#include "tools/owner/tree/TreeProgress.h"

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"

#include <cstdio>

namespace owner {

// UTF-8 bytes as they are to a pipe or a file (the demo reads them through a
// pipe); on a console, its wide call.
void Out(const std::wstring& line) {
    std::fflush(stdout);
    tree::WriteStandard(STD_OUTPUT_HANDLE, WideToUtf8(line) + "\n");
}

void Err(const std::wstring& line) { tree::WriteStandard(STD_ERROR_HANDLE, "dvardek-owner: " + WideToUtf8(line) + "\n"); }

std::wstring SystemMessage(DWORD code) { return L"error " + std::to_wstring(code); }

bool StartDvardek(TDvardekProcess& process, const TOwnerCommand& cmd, const std::vector<std::wstring>& args) {
    if (process.Start(cmd.Exe, args)) return true;
    Err(L"cannot start " + cmd.Exe + L": " + SystemMessage(::GetLastError()));
    return false;
}

bool ReportExit(TDvardekProcess& process, DWORD timeoutMs) {
    if (const auto code = process.WaitExit(timeoutMs)) {
        Out(L"exit=" + std::to_wstring(*code));
        return true;
    }
    Out(L"exit=timeout");
    process.Kill();
    return false;
}

// An absolute "/p" path, by default a new file in this user's private
// folder, since the file may hold the token.
// A relative path would be taken from Dvardek's working folder, and a path
// that names no file would send it to "#fsd.dat" beside itself.
std::wstring ParamFileFor(const TOwnerCommand& cmd) {
    if (cmd.ParamPath.empty()) return PrivateParamPath();
    const std::wstring full = FullPathName(cmd.ParamPath);
    return full.empty() ? cmd.ParamPath : full;
}

std::vector<std::wstring> ParamSwitch(const TOwnerCommand& cmd) { return {L"/p", cmd.ParamPath}; }

void RemoveUnreadParam(const TOwnerCommand& cmd) { ::DeleteFileW(cmd.ParamPath.c_str()); }

bool WriteParam(const TOwnerCommand& cmd, const TOwnerParam& param) {
    if (WriteParamFile(cmd.ParamPath, MakeParamJson(param))) return true;
    Err(L"cannot write the parameter file " + cmd.ParamPath + L": " + SystemMessage(::GetLastError()));
    return false;
}

TOwnerParam BaseParam(const TOwnerCommand& cmd) {
    TOwnerParam param;
    param.Trace = !cmd.TracePath.empty();
    param.TracePath = cmd.TracePath;
    param.FsDir = cmd.FsDir;
    return param;
}

}  // namespace owner
