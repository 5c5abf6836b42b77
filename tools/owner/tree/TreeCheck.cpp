// The folders of a dvardek-owner tree run, compared by their full paths and
// by what they are.
#include "tools/owner/tree/TreeCheck.h"

#include "tools/owner/tree/TreeIdentity.h"
#include "tools/owner/tree/TreeJournalText.h"
#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"

namespace owner::tree {
namespace {

// The full ordinary path, any length.
std::wstring FullPath(const std::wstring& path) {
    const std::wstring full = FullPathName(path);
    return full.empty() ? path : OrdinaryPath(full);
}

// The same with its trailing backslash.
std::wstring FullFolder(const std::wstring& path) {
    std::wstring full = FullPath(path);
    if (!full.empty() && full.back() != L'\\') full += L'\\';
    return full;
}

// What lies inside the folder by its spelling (the folded full paths) or by
// what it is (a short name, another drive letter or share, a junction on the
// way).
bool Inside(const std::wstring& path, const TFolderChain& pathChain, const std::wstring& folder,
            const TFolderChain& folderChain) {
    return (FoldersOverlap(path, folder) && path.size() >= folder.size()) || LiesInside(pathChain, folderChain);
}

}  // namespace

TFeedSetup FeedSetupOf(const TTreeArgs& cmd) {
    TFeedSetup feed;
    feed.FromShown = FullFolder(cmd.From);
    feed.ToShown = FullFolder(cmd.To);
    feed.From = ExtendedPath(feed.FromShown);
    feed.To = ExtendedPath(feed.ToShown);
    feed.Excludes = cmd.Excludes;
    feed.Shard = cmd.ShardIndex;
    feed.Count = cmd.ShardCount;
    feed.DryRun = cmd.DryRun;
    feed.Overwrite = cmd.Overwrite;
    return feed;
}

std::wstring PartsFolderShown(const TFeedSetup& feed) {
    return feed.ToShown + PartsFolderName(feed.Shard, feed.Count) + L"\\";
}

std::string FolderProblem(const TTreeArgs& cmd, const TFeedSetup& feed) {
    if (!IsFolder(feed.From)) return "--from " + WideToUtf8(cmd.From) + " is not a folder";
    // Compared by what the folders are, before anything is written: --to
    // inside --from would be walked as it fills, --from inside --to (or the
    // same folder by another name) would have its documents replaced.
    const TFolderChain fromChain = ChainOf(feed.From), toChain = ChainOf(feed.To);
    if (FoldersOverlap(feed.FromShown, feed.ToShown) || ChainsOverlap(fromChain, toChain))
        return "--from and --to must not lie inside each other";
    if (cmd.ReportPath.empty()) return {};
    // A report inside the source would be walked while it is written; one
    // in the folder of partial copies would be removed with it.
    const std::wstring partsShown = PartsFolderShown(feed);
    const std::wstring reportFolder = OrdinaryPath(ParentFolder(ExtendedPath(FullPath(cmd.ReportPath))));
    const TFolderChain reportChain = ChainOf(reportFolder);
    if (Inside(reportFolder, reportChain, feed.FromShown, fromChain)) return "--report must not lie inside --from";
    if (cmd.DryRun && Inside(reportFolder, reportChain, feed.ToShown, toChain))
        return "a dry run writes nothing under --to: give --report a place outside it";
    if (!cmd.DryRun && Inside(reportFolder, reportChain, partsShown, ChainOf(partsShown)))
        return "--report must not lie inside the folder of partial copies";
    return {};
}

bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace owner::tree
