// dvardek-owner tree: a whole folder tree decrypted through a pool of
// resident Dvardek processes. The reference for driving several residents.
#pragma once

#include "tools/owner/tree/TreeArgs.h"
#include "tools/owner/tree/TreeExit.h"

namespace owner::tree {

// One of the exit codes of TreeExit.h.
[[nodiscard]] int RunTree(const TTreeArgs& cmd);

}  // namespace owner::tree
