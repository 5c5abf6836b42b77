// dvardek-owner: plays the owner of Dvardek from the command line, for the
// demo and for trying the three ways of running it by hand.
#include "tools/owner/OwnerArgs.h"
#include "tools/owner/OwnerClient.h"
#include "tools/owner/tree/TreeMain.h"
#include "tools/owner/tree/TreeProgress.h"

#include "support/Norva.Strings.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

using namespace owner;

constexpr int kExitRan = 0;
constexpr int kExitUsage = 1;
constexpr int kExitLaunch = 2;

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

// Prints the exit line; false when the process did not end in time (it is
// then terminated).
bool ReportExit(TDvardekProcess& process, DWORD timeoutMs) {
    if (const auto code = process.WaitExit(timeoutMs)) {
        Out(L"exit=" + std::to_wstring(*code));
        return true;
    }
    Out(L"exit=timeout");
    process.Kill();
    return false;
}

// As the integration guide tells owners: an absolute "/p" path, by default a
// new file in this user's private folder, since the file may hold the token.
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

const std::wstring& ParamPathOf(const TOwnerCommand& cmd) { return cmd.ParamPath; }

std::vector<std::wstring> ParamSwitch(const TOwnerCommand& cmd) { return {L"/p", cmd.ParamPath}; }

// Dvardek deletes the file when it reads it; one it never read (it ended
// first) must not stay behind with the token in it.
void RemoveUnreadParam(const TOwnerCommand& cmd) { ::DeleteFileW(ParamPathOf(cmd).c_str()); }

bool WriteParam(const TOwnerCommand& cmd, const TOwnerParam& param) {
    if (WriteParamFile(ParamPathOf(cmd), MakeParamJson(param))) return true;
    Err(L"cannot write the parameter file " + ParamPathOf(cmd) + L": " + SystemMessage(::GetLastError()));
    return false;
}

TOwnerParam BaseParam(const TOwnerCommand& cmd) {
    TOwnerParam param;
    param.Trace = !cmd.TracePath.empty();
    param.TracePath = cmd.TracePath;
    param.FsDir = cmd.FsDir;
    return param;
}

int RunOneShot(const TOwnerCommand& cmd) {
    TOwnerParam param = BaseParam(cmd);
    param.EncPath = cmd.EncPath;
    param.DecPath = cmd.DecPath;
    if (!WriteParam(cmd, param)) return kExitLaunch;
    TDvardekProcess process;
    if (!StartDvardek(process, cmd, ParamSwitch(cmd))) {
        RemoveUnreadParam(cmd);
        return kExitLaunch;
    }
    const bool ended = ReportExit(process, cmd.ExitTimeoutMs);
    RemoveUnreadParam(cmd);
    return ended ? kExitRan : kExitLaunch;
}

int RunCmdLine(const TOwnerCommand& cmd) {
    // A parameter file left beside the executable would win over the switches.
    const std::wstring stale = DefaultParamPath(cmd.Exe);
    if (::GetFileAttributesW(stale.c_str()) != INVALID_FILE_ATTRIBUTES)
        Err(L"warning: " + stale + L" exists and will be read instead of the switches");
    TDvardekProcess process;
    if (!StartDvardek(process, cmd, {L"/c", cmd.AccessCode, L"/s", cmd.EncPath, L"/d", cmd.DecPath}))
        return kExitLaunch;
    return ReportExit(process, cmd.ExitTimeoutMs) ? kExitRan : kExitLaunch;
}

// A decrypt request goes as the kind that says why where the window serves
// it; a raw text goes as given.
TDecryptAnswer Send(TDecryptClient& client, HWND hwnd, const TOwnerRequest& r, DWORD timeoutMs) {
    if (!r.Raw) return client.Decrypt(r.EncPath, r.DecPath, timeoutMs);
    const LRESULT answer = SendCopyData(hwnd, r.Kind, PayloadBytes(r.Text), timeoutMs);
    return {answer, r.Kind == DecryptWhyRequestKind && answer != kSendFailed};
}

// "result=21 (source-missing)": the answer, and its name where it has one.
std::wstring ResultText(const TDecryptAnswer& a, ULONG_PTR kind) {
    std::wstring text = L"result=" + std::to_wstring(a.nAnswer);
    const bool named = a.bSaysWhy || (kind == kDecryptRequest && a.nAnswer != kSendFailed);
    if (const char* name = named ? RequestAnswerName(a.nAnswer) : nullptr) text += L" (" + Utf8ToWide(name) + L")";
    return text;
}

int RunResident(const TOwnerCommand& cmd) {
    TOwnerMutex mutex(cmd.MutexName.empty() ? MakeUniqueMutexName() : cmd.MutexName);
    TOwnerParam param = BaseParam(cmd);
    param.Type = kTypeResident;
    param.OwnerX = mutex.Name();
    // Without it any process on the desktop could use the window while it runs.
    if (!cmd.NoToken) param.RequestToken = MakeRequestToken();
    if (!WriteParam(cmd, param)) return kExitLaunch;
    TDvardekProcess process;
    if (!StartDvardek(process, cmd, ParamSwitch(cmd))) {
        RemoveUnreadParam(cmd);
        return kExitLaunch;
    }
    const HWND hwnd = FindRequestWindow(process.Pid(), cmd.WindowTimeoutMs, process.Handle());
    if (!hwnd) {
        Out(L"window: not found");
        mutex.Close();
        ReportExit(process, cmd.ExitTimeoutMs);
        RemoveUnreadParam(cmd);
        return kExitLaunch;
    }

    long long sent = 0, decrypted = 0, failed = 0, sendFailed = 0;
    TDecryptClient client(hwnd, param.RequestToken);
    const ULONGLONG started = ::GetTickCount64();
    for (int round = 0; round < cmd.Count; ++round) {
        for (const TOwnerRequest& r : cmd.Requests) {
            const TDecryptAnswer answer = Send(client, hwnd, r, cmd.RequestTimeoutMs);
            ++sent;
            if (answer.nAnswer == kDecrypted) ++decrypted;
            else if (answer.nAnswer == kSendFailed) ++sendFailed;
            else ++failed;
            const ULONG_PTR kind = r.Raw ? r.Kind : answer.bSaysWhy ? DecryptWhyRequestKind : kDecryptRequest;
            if (!cmd.Quiet) Out(L"request " + std::to_wstring(sent) + L": " + ResultText(answer, kind));
        }
    }
    const ULONGLONG elapsed = ::GetTickCount64() - started;
    if (cmd.Quiet) {
        Out(L"requests=" + std::to_wstring(sent) + L" decrypted=" + std::to_wstring(decrypted) + L" failed=" +
            std::to_wstring(failed) + L" send-failed=" + std::to_wstring(sendFailed) + L" elapsed-ms=" +
            std::to_wstring(elapsed));
    }

    if (cmd.KeepMs) ::Sleep(cmd.KeepMs);
    if (cmd.End == TResidentEnd::Close) {
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        const bool ended = ReportExit(process, cmd.ExitTimeoutMs);
        mutex.Close();
        return ended ? kExitRan : kExitLaunch;
    }
    mutex.Close();
    return ReportExit(process, cmd.ExitTimeoutMs) ? kExitRan : kExitLaunch;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in LF alone, whatever reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    TOwnerCommand cmd;
    try {
        cmd = ParseOwnerArgs(args);
    } catch (const TUsageError& e) {
        Err(Utf8ToWide(e.what()));
        std::fputs(("\n" + e.Usage()).c_str(), stderr);
        return kExitUsage;
    }
    if (!cmd.Help.empty()) {
        std::fputs(cmd.Help.c_str(), stdout);
        return kExitRan;
    }
    try {
        if (cmd.Mode != TOwnerMode::CmdLine) cmd.ParamPath = ParamFileFor(cmd);
        switch (cmd.Mode) {
            case TOwnerMode::OneShot: return RunOneShot(cmd);
            case TOwnerMode::CmdLine: return RunCmdLine(cmd);
            case TOwnerMode::Resident: return RunResident(cmd);
            case TOwnerMode::Tree: return tree::RunTree(cmd);
        }
    } catch (const std::exception& e) {
        Err(Utf8ToWide(e.what()));
    }
    return kExitLaunch;
}
