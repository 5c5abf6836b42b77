// dvardek-owner: plays the owner of Dvardek from the command line, for the
// demo and for trying the three ways of running it by hand.
#include "tools/owner/cli/CmdLineCommand.h"
#include "tools/owner/cli/OneShotCommand.h"
#include "tools/owner/cli/OwnerArgs.h"
#include "tools/owner/cli/OwnerRun.h"
#include "tools/owner/cli/ResidentCommand.h"
#include "tools/owner/tree/TreeMain.h"

#include "support/Norva.Strings.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <string>

int wmain(int argc, wchar_t** argv) {
    using namespace owner;
    // Lines end in LF alone, whatever reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    TOwnerArgs parsed;
    try {
        parsed = ParseOwnerArgs(args);
    } catch (const TUsageError& e) {
        Err(Utf8ToWide(e.what()));
        std::fputs(("\n" + e.Usage()).c_str(), stderr);
        return kExitUsage;
    }
    if (!parsed.Help.empty()) {
        std::fputs(parsed.Help.c_str(), stdout);
        return kExitRan;
    }
    try {
        switch (parsed.Mode) {
            case TOwnerMode::OneShot: return RunOneShot(parsed.Command);
            case TOwnerMode::CmdLine: return RunCmdLine(parsed.Command);
            case TOwnerMode::Resident: return RunResident(parsed.Command);
            case TOwnerMode::Tree: return tree::RunTree(parsed.Tree);
        }
    } catch (const std::exception& e) {
        Err(Utf8ToWide(e.what()));
    }
    return kExitLaunch;
}
