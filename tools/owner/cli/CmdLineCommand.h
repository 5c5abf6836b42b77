// dvardek-owner cmdline: one decryption through Dvardek's switches.
#pragma once

#include "tools/owner/cli/OwnerCommand.h"

namespace CLI {
class App;
}

namespace owner {

class TOwnerCommandLine;

CLI::App* DeclareCmdLine(TOwnerCommandLine& commandLine, TOwnerReader& r);
[[nodiscard]] int RunCmdLine(const TOwnerCommand& cmd);

}  // namespace owner
