// dvardek-owner oneshot: one decryption through a parameter file.
#pragma once

#include "tools/owner/cli/OwnerCommand.h"

namespace CLI {
class App;
}

namespace owner {

class TOwnerCommandLine;

CLI::App* DeclareOneShot(TOwnerCommandLine& commandLine, TOwnerReader& r);
[[nodiscard]] int RunOneShot(TOwnerCommand cmd);

}  // namespace owner
