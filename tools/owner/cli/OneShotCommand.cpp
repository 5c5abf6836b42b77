// dvardek-owner oneshot: the parameter file written, Dvardek started with
// "/p", its exit code printed.
#include "tools/owner/cli/OneShotCommand.h"

#include "tools/owner/cli/OwnerOptions.h"
#include "tools/owner/cli/OwnerRun.h"

namespace owner {

CLI::App* DeclareOneShot(TOwnerCommandLine& commandLine, TOwnerReader& r) {
    CLI::App* c = commandLine.AddCommand(
        "oneshot",
        "writes the parameter file (default: a new file in this user's private folder "
        "%LOCALAPPDATA%\\dvardek-owner), starts Dvardek with /p and the file's full path, waits "
        "and prints \"exit=<code>\"",
        r.exe);
    c->add_option("--enc", r.enc, "the protected source")->required();
    c->add_option("--dec", r.dec, "the plain copy to write")->required();
    c->add_option("--fsdir", r.fsdir, "the packager folder (FsDir)");
    c->add_option("--trace", r.trace, "Dvardek's trace log (TracePath)");
    c->add_option("--param", r.param, "the parameter file to write instead of a new private one");
    c->add_option("--wait-ms", r.cmd.ExitTimeoutMs, "how long to wait for Dvardek's exit")->check(kDecimal);
    return c;
}

int RunOneShot(TOwnerCommand cmd) {
    cmd.ParamPath = ParamFileFor(cmd);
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

}  // namespace owner
