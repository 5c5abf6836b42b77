// The exit codes of dvardek-owner tree, which scripts that run it rely on.
#pragma once

namespace owner::tree {

// Where "some failed" and "stopped" both hold, "stopped".
inline constexpr int kTreeAllDone = 0;
inline constexpr int kTreeUsage = 1;       // the command line, the folders, the journal or report at the start
inline constexpr int kTreeNoResident = 2;  // no resident could ever be started
inline constexpr int kTreeSomeFailed = 3;
inline constexpr int kTreeStopped = 4;  // Ctrl+C, a journal or report write that failed, residents that stopped starting

}  // namespace owner::tree
