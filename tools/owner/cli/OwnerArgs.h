// The command line of dvardek-owner, read with CLI11 into the plain options
// of the command it names, which the tool then runs. Kept apart from the
// running so that tests reach it.
#pragma once

#include "tools/owner/cli/OwnerCommand.h"
#include "tools/owner/cli/OwnerOptions.h"

#include "tools/owner/tree/TreeArgs.h"

#include <string>
#include <vector>

namespace owner {

enum class TOwnerMode { OneShot, CmdLine, Resident, Tree };

struct TOwnerArgs {
    TOwnerMode Mode = TOwnerMode::OneShot;
    std::string Help;       // --help was asked for: this text is all there is to print
    TOwnerCommand Command;  // oneshot, cmdline and resident
    tree::TTreeArgs Tree;   // tree
};

// args: the arguments after the program name. Throws TUsageError.
[[nodiscard]] TOwnerArgs ParseOwnerArgs(const std::vector<std::wstring>& args);

}  // namespace owner
