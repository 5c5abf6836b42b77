// dvardek-owner tree: a whole folder tree decrypted through a pool of
// resident Dvardek processes. The reference for driving several residents.
#pragma once

#include "tools/owner/tree/TreeArgs.h"

namespace owner::tree {

// Exit codes of the tree command; where "some failed" and "stopped" both
// hold, "stopped".
inline constexpr int kTreeAllDone = 0;
inline constexpr int kTreeUsage = 1;       // the command line, the folders, the journal or report at the start
inline constexpr int kTreeNoResident = 2;  // no resident could ever be started
inline constexpr int kTreeSomeFailed = 3;
inline constexpr int kTreeStopped = 4;  // Ctrl+C, a journal or report write that failed, residents that stopped starting

[[nodiscard]] int RunTree(const TTreeArgs& cmd);

}  // namespace owner::tree
