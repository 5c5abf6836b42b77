// The running parts the commands share.
#include "tools/owner/cli/OwnerRun.h"

#include "support/Norva.Strings.h"

#include <cstdio>

namespace owner {

void Out(const std::wstring& line) {
    const std::string text = WideToUtf8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Err(const std::wstring& line) {
    const std::string text = "dvardek-owner: " + WideToUtf8(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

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
    const DWORD n = ::GetFullPathNameW(cmd.ParamPath.c_str(), 0, nullptr, nullptr);
    std::wstring full(n ? n : 1, L'\0');
    const DWORD got = ::GetFullPathNameW(cmd.ParamPath.c_str(), n, full.data(), nullptr);
    if (!n || got >= n) return cmd.ParamPath;
    full.resize(got);
    return full;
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
