// The folders of a dvardek-owner tree run, checked before anything is
// written: what the walk, the results and the report may not share.
#pragma once

#include "tools/owner/tree/TreeArgs.h"
#include "tools/owner/tree/TreeFeed.h"

#include <string>

namespace owner::tree {

// --from and --to in both forms, and what the walk takes from the command.
[[nodiscard]] TFeedSetup FeedSetupOf(const TTreeArgs& cmd);

// The folder of partial copies under --to, ordinary form, trailing backslash.
[[nodiscard]] std::wstring PartsFolderShown(const TFeedSetup& feed);

// What forbids the run, as the line for standard error; empty when nothing does.
[[nodiscard]] std::string FolderProblem(const TTreeArgs& cmd, const TFeedSetup& feed);

[[nodiscard]] bool IsFolder(const std::wstring& path);

}  // namespace owner::tree
