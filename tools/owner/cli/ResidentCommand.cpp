// dvardek-owner resident: the owner mutex made, the parameter file written
// with a fresh request token, Dvardek started and its window found, the
// messages sent and answered, the session ended by the mutex or WM_CLOSE.
#include "tools/owner/cli/ResidentCommand.h"

#include "tools/owner/cli/OwnerOptions.h"
#include "tools/owner/cli/OwnerRun.h"

#include "tools/owner/client/OwnerMutex.h"
#include "tools/owner/client/OwnerRequest.h"
#include "tools/owner/client/OwnerToken.h"

#include "support/Norva.Strings.h"

#include <map>

namespace owner {
namespace {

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

}  // namespace

CLI::App* DeclareResident(TOwnerCommandLine& commandLine, TOwnerReader& r) {
    CLI::App* c = commandLine.AddCommand(
        "resident",
        "creates the owner mutex, writes the parameter file (Type 1, OwnerX, a fresh request "
        "token), starts Dvardek, finds its window and sends the messages in order (the whole "
        "list --count times), printing \"request <n>: result=<r> (<reason>)\" (10 decrypted, 20 "
        "and up why not, -1 send failed or timed out; 0 from a Dvardek that does not say why; "
        "--request asks once which kinds it serves); then closes the mutex (expect exit 99) or, with --end close, sends WM_CLOSE (expect 0), and prints \"exit=<code>\"",
        r.exe);
    c->add_option("--mutex", r.mutex, "the owner mutex's name (default: a new unique one)")
        ->check(CLI::Validator([](std::string& s) { return s.empty() ? std::string("needs a name") : std::string(); },
                               "NAME"));
    c->add_option("--fsdir", r.fsdir, "the packager folder (FsDir)");
    c->add_option("--trace", r.trace, "Dvardek's trace log (TracePath)");
    c->add_option("--param", r.param, "the parameter file to write instead of a new private one");
    c->add_option("--request", r.requests, "a decrypt request, sent with the token: <src> <dst>")
        ->type_size(2)
        ->allow_extra_args(false);
    c->add_option("--raw", r.raws, "a text sent as it is with request kind 1, without the token")->allow_extra_args(false);
    c->add_option("--raw-kind", r.rawKinds, "a text sent as it is with request kind n: <n> <text>")
        ->type_size(2)
        ->allow_extra_args(false);
    c->add_option("--count", r.cmd.Count, "how many times the list is sent")->check(CLI::Range(1, 10'000'000));
    c->add_option("--keep-ms", r.cmd.KeepMs, "how long to wait before ending")->check(kDecimal);
    c->add_option("--timeout-ms", r.cmd.RequestTimeoutMs, "the time limit of each send")->check(kDecimal);
    c->add_option("--window-ms", r.cmd.WindowTimeoutMs, "how long to look for the window")->check(kDecimal);
    c->add_option("--wait-ms", r.cmd.ExitTimeoutMs, "how long to wait for Dvardek's exit")->check(kDecimal);
    c->add_option("--end", r.end, "how the session ends")->check(CLI::IsMember({"mutex", "close"}));
    c->add_flag("--quiet", r.cmd.Quiet, "one summary line instead of a line per request");
    c->add_flag("--no-token", r.cmd.NoToken, "start Dvardek without a request token");
    return c;
}

void TakeRequests(const CLI::App& command, TOwnerReader& r) {
    std::map<const CLI::Option*, size_t> seen;
    for (const CLI::Option* option : command.parse_order()) {
        const size_t i = seen[option]++;
        const std::string& name = option->get_name();
        TOwnerRequest request;
        if (name == "--request" && i % 2 == 0) {
            request.EncPath = Utf8ToWide(r.requests[i]);
            request.DecPath = Utf8ToWide(r.requests[i + 1]);
        } else if (name == "--raw") {
            request.Raw = true;
            request.Text = Utf8ToWide(r.raws[i]);
        } else if (name == "--raw-kind" && i % 2 == 0) {
            std::string kind = r.rawKinds[i];
            if (!kDecimal(kind).empty() || kind.size() > 10)
                throw CLI::ValidationError("--raw-kind", "needs a whole number, not \"" + kind + "\"");
            request.Raw = true;
            request.Kind = static_cast<ULONG_PTR>(std::stoull(kind));
            request.Text = Utf8ToWide(r.rawKinds[i + 1]);
        } else {
            continue;
        }
        r.cmd.Requests.push_back(std::move(request));
    }
}

int RunResident(TOwnerCommand cmd) {
    cmd.ParamPath = ParamFileFor(cmd);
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

}  // namespace owner
