// dvardek-owner resident: a resident session under the owner's mutex, its
// messages sent in the order given.
#pragma once

#include "tools/owner/cli/OwnerCommand.h"

namespace CLI {
class App;
}

namespace owner {

class TOwnerCommandLine;

CLI::App* DeclareResident(TOwnerCommandLine& commandLine, TOwnerReader& r);
// The messages read by command, in the order they were given: they go out
// in that order. Throws CLI::ValidationError for a request kind that is no
// whole number.
void TakeRequests(const CLI::App& command, TOwnerReader& r);
[[nodiscard]] int RunResident(TOwnerCommand cmd);

}  // namespace owner
