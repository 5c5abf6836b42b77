// The command line of dvardek-owner, read with CLI11 into the plain options
// of the command it names, which the tool then runs. Kept apart from the
// running so that tests reach it.
#pragma once

#include "tools/owner/cli/OwnerCommand.h"
#include "tools/owner/cli/OwnerOptions.h"

#include <string>
#include <vector>

namespace owner {

enum class TOwnerMode { OneShot, CmdLine, Resident, Tree };

struct TOwnerArgs {
    TOwnerMode Mode = TOwnerMode::OneShot;
    std::string Help;       // --help was asked for: this text is all there is to print
    TOwnerCommand Command;  // the options of the command
};

// args: the arguments after the program name. Throws TUsageError.
[[nodiscard]] TOwnerArgs ParseOwnerArgs(const std::vector<std::wstring>& args);

// "K/N" of --shard: K from 0 to N-1 (a scheduler's process number fits).
// False for anything else.
[[nodiscard]] bool ParseShard(const std::string& text, unsigned& index, unsigned& count);

}  // namespace owner
