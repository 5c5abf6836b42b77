// Reading dvardek-owner's command line: each command's options declared
// once, by the command, and its help (--help) and the usage shown with an
// error generated from them.
#include "tools/owner/cli/OwnerArgs.h"

#include "tools/owner/cli/CmdLineCommand.h"
#include "tools/owner/cli/OneShotCommand.h"
#include "tools/owner/cli/ResidentCommand.h"

namespace owner {

TOwnerArgs ParseOwnerArgs(const std::vector<std::wstring>& args) {
    TOwnerCommandLine commandLine;
    TOwnerReader r;
    DeclareOneShot(commandLine, r);
    DeclareCmdLine(commandLine, r);
    const CLI::App* resident = DeclareResident(commandLine, r);
    std::string treeExe;
    tree::TTreeOptions tree(*commandLine.AddCommand("tree", tree::kTreeCommandHelp, treeExe), kDecimal);
    const TOwnerCommandLine::TRead read = commandLine.Read(args, [&](const CLI::App& command) {
        if (&command == resident) TakeRequests(command, r);
    });
    TOwnerArgs out;
    out.Help = read.Help;
    if (!read.Help.empty()) return out;
    out.Mode = read.Command == "oneshot"    ? TOwnerMode::OneShot
               : read.Command == "cmdline"  ? TOwnerMode::CmdLine
               : read.Command == "resident" ? TOwnerMode::Resident
                                            : TOwnerMode::Tree;
    if (out.Mode == TOwnerMode::Tree) out.Tree = tree.Take(treeExe);
    else out.Command = r.Take();
    return out;
}

}  // namespace owner
