// dvardek-owner tree: a whole folder tree decrypted through a pool of
// resident Dvardek processes. The reference for driving several residents.
#pragma once

#include "tools/owner/OwnerArgs.h"

namespace owner::tree {

// Exit codes of the tree command.
inline constexpr int kTreeAllDone = 0;
inline constexpr int kTreeUsage = 1;
inline constexpr int kTreeNoResident = 2;
inline constexpr int kTreeSomeFailed = 3;  // also a run stopped before its end

[[nodiscard]] int RunTree(const TOwnerCommand& cmd);

}  // namespace owner::tree
