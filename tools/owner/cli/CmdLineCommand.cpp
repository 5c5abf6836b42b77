// dvardek-owner cmdline: Dvardek started with "/c <code> /s <src> /d <dst>",
// its exit code printed.
#include "tools/owner/cli/CmdLineCommand.h"

#include "tools/owner/cli/OwnerOptions.h"
#include "tools/owner/cli/OwnerRun.h"

#include "support/Norva.Strings.h"

namespace owner {

CLI::App* DeclareCmdLine(TOwnerCommandLine& commandLine, TOwnerReader& r) {
    CLI::App* c = commandLine.AddCommand(
        "cmdline", "starts Dvardek with /c <code> /s <src> /d <dst>; prints \"exit=<code>\"", r.exe);
    r.code = WideToUtf8(kDefaultAccessCode);
    c->add_option("--enc", r.enc, "the protected source")->required();
    c->add_option("--dec", r.dec, "the plain copy to write")->required();
    c->add_option("--code", r.code, "the access code")->capture_default_str();
    c->add_option("--wait-ms", r.cmd.ExitTimeoutMs, "how long to wait for Dvardek's exit")->check(kDecimal);
    return c;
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

}  // namespace owner
