// The walk of dvardek-owner tree.
#include "tools/owner/tree/TreeFeed.h"

#include "tools/owner/tree/TreeFolders.h"
#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreeWalk.h"

#include <cwchar>

namespace owner::tree {
namespace {

bool Mine(const TFeedSetup& setup, const std::wstring& relative) {
    return ShardOf(relative, setup.Count) == setup.Shard;
}

}  // namespace

std::optional<TNameRule> NameRuleOf(const std::wstring& name, bool root) {
    if (root && IsToolName(name))
        return TNameRule{"reserved", L"name reserved by the tool: its journals and partial copies at the root of "
                                     L"--to begin with dvardek-tree"};
    if (EndsInDotOrSpace(name))
        return TNameRule{"trailing-dot-or-space", L"the name ends in a dot or a space, which Win32 paths (Dvardek's "
                                                  L"among them) drop: they would name another file"};
    if (const wchar_t unit = UnpairedSurrogate(name)) {
        wchar_t code[8];
        std::swprintf(code, 8, L"%04X", static_cast<unsigned>(unit));
        return TNameRule{"unpaired-surrogate", L"the name holds an unpaired surrogate (U+" + std::wstring(code) +
                                                   L"), which UTF-8 cannot carry: the request, the journal and the "
                                                   L"report would name another file"};
    }
    if (IsDeviceName(name))
        return TNameRule{"device-name", L"a device name: Win32 paths (Dvardek's among them) name the device, not "
                                        L"the file"};
    return std::nullopt;
}

bool IsExcluded(const std::wstring& name, const std::vector<std::wstring>& patterns) {
    for (const auto& pattern : patterns)
        if (MatchesPattern(name, pattern)) return true;
    return false;
}

void TTreeFeed::Run() {
    TTreeWalk walk(setup_.From, setup_.Avoid);
    TTreeEntry entry;
    while (!stop_.load() && !queueStopped_ && walk.Next(entry)) {
        const bool folder = entry.Kind == TEntryKind::Folder;
        const bool mine = Mine(setup_, entry.Relative);
        TRow row;
        row.Source = setup_.FromShown + entry.Relative;
        row.Destination = setup_.ToShown + entry.Relative;
        row.Bytes = entry.Bytes;
        // Settled here: a row for this shard's own paths only.
        const auto settle = [&](TOutcome outcome) {
            if (folder) walk.SkipFolder();
            row.Outcome = outcome;
            if (mine) ledger_.Record(row, nullptr, false);
        };
        if (entry.Kind == TEntryKind::Unlisted && entry.Error == ErrorReparsePoint) {
            Because(row, "link-on-the-way", L"the folder became a link, not followed");
            settle(TOutcome::Failed);
        } else if (entry.Kind == TEntryKind::Unlisted && entry.Error == ErrorOwnFolder) {
            Because(row, "own-folder", L"the run's own destination or work folder appeared here: not walked");
            settle(TOutcome::Failed);
        } else if (entry.Kind == TEntryKind::Unlisted) {
            Because(row, "unlisted", L"the folder cannot be listed in full: " + SystemText(entry.Error));
            settle(TOutcome::Failed);
        } else if (IsExcluded(entry.Name, setup_.Excludes)) {
            settle(TOutcome::Excluded);
        } else if (entry.Kind == TEntryKind::Link) {
            Because(row, "link", L"not followed");
            settle(TOutcome::Link);
        } else if (const auto rule = NameRuleOf(entry.Name, entry.Relative == entry.Name)) {
            row.ReasonName = rule->Name;
            row.Reason = rule->Text;
            settle(TOutcome::Failed);
        } else if (const std::wstring* first = walk.Claim(entry.Name)) {
            // Two names the file system takes for one: neither may stand in for the other.
            row.ReasonName = "collides";
            row.Reason = L"collides with " + setup_.FromShown + JoinPath(FolderOf(entry.Relative), *first);
            settle(TOutcome::Failed);
        } else if (folder) {
            // This shard's folders are made as walked, so empty ones are too;
            // the others when a file of this shard needs them.
            TFolderRefusal refusal;
            if (mine && !setup_.DryRun && !MakeFolder(setup_.To + entry.Relative, refusal)) {
                Because(row, refusal.Name, refusal.Detail);
                settle(TOutcome::Failed);
            }
        } else if (mine) {
            File(entry, row);
        }
    }
    if (queue_) queue_->Close();
}

void TTreeFeed::File(const TTreeEntry& entry, TRow& row) {
    const auto known = journal_.Find(entry.Relative);
    TFileNow now{entry.Bytes, entry.WriteTime, false, 0};
    // An unknown file's destination is looked at by the job (it may appear
    // meanwhile); a dry run says now what it would find.
    if (known || setup_.DryRun) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (::GetFileAttributesExW((setup_.To + entry.Relative).c_str(), GetFileExInfoStandard, &data)) {
            now.DestinationExists = true;
            now.DestinationBytes = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    }
    const TResume resume = DecideResume(known, now);
    if (resume == TResume::Skip) {
        row.Outcome = TOutcome::Skipped;
        ledger_.Record(row, nullptr, false);
    } else if (setup_.DryRun) {
        row.Outcome = TOutcome::ToDo;
        if (resume == TResume::New && now.DestinationExists && !setup_.Overwrite) {
            row.Outcome = TOutcome::Failed;
            Because(row, "exists");
        }
        ledger_.Record(row, nullptr, false);
    } else if (!queue_->Push({entry.Relative, entry.Bytes, entry.WriteTime, resume == TResume::Redo})) {
        queueStopped_ = true;
    }
}

bool TTreeFeed::Count(const TFeedSetup& setup, const std::atomic<bool>& stop, std::atomic<std::uint64_t>& total) {
    TTreeWalk walk(setup.From, setup.Avoid);
    TTreeEntry entry;
    std::uint64_t n = 0;
    while (!stop.load() && walk.Next(entry)) {
        if (IsExcluded(entry.Name, setup.Excludes)) {
            if (entry.Kind == TEntryKind::Folder) walk.SkipFolder();
        } else if (entry.Kind == TEntryKind::File && Mine(setup, entry.Relative)) {
            total = ++n;
        }
    }
    return !stop.load();
}

}  // namespace owner::tree
