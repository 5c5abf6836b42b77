// The journal's names, lines and resume rules: plain functions, so tests
// reach each without a file.
//
// A journal is a head line naming the source folder, then one line per final
// outcome, then "end" when the run came to its orderly end:
//   dvardek-tree journal 2<TAB><source folder>
//   <outcome>[?]<TAB><written><TAB><source bytes><TAB><source time><TAB><destination bytes><TAB><relative path>
//   end<TAB><written>
// <written> is the entry's time in seconds (since 1601, UTC); <source time>
// the source's last-write time as a FILETIME; "?" marks an entry taken from
// the last seconds of a run that did not end cleanly, which is checked again
// (its data may not have reached the disk); "-" stands for a size or time an
// older journal did not record. A file name holds no tab and no line break,
// so nothing needs escaping. Version 1 journals (head "... journal 1", lines
// "<outcome><TAB><relative path>") are still read.
#pragma once

#include "tools/owner/tree/TreeText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace owner::tree {

// "dvardek-tree.journal" for a whole run, "dvardek-tree.shard-K-of-N.journal"
// for shard K of N; the partial copies go to the folder of the same name with
// ".parts" in place of ".journal".
[[nodiscard]] std::wstring JournalName(unsigned shard, unsigned count);
[[nodiscard]] std::wstring PartsFolderName(unsigned shard, unsigned count);
// (K, N) of a journal's name, (0, 1) for a whole run's, without regard to
// case; nothing for any other name.
[[nodiscard]] std::optional<std::pair<unsigned, unsigned>> ParseJournalName(std::wstring_view name);

inline constexpr int kJournalVersion = 2;
[[nodiscard]] std::string JournalHead(std::wstring_view fromFolder);
struct TJournalHead {
    int Version = kJournalVersion;
    std::wstring From;
};
[[nodiscard]] std::optional<TJournalHead> ParseJournalHead(std::string_view line);

struct TJournalEntry {
    TOutcome Outcome = TOutcome::Failed;  // decrypted, copied or failed
    bool Unsure = false;
    bool HasSizes = false;  // false: an entry of an older journal
    std::uint64_t Written = 0;
    std::uint64_t SourceBytes = 0;
    std::uint64_t SourceTime = 0;
    std::uint64_t DestinationBytes = 0;
    std::wstring Relative;
};
[[nodiscard]] std::string JournalLine(const TJournalEntry& entry);
// A line without its line end; nothing for one that is no entry of that version.
[[nodiscard]] std::optional<TJournalEntry> ParseJournalLine(std::string_view line, int version);
[[nodiscard]] std::string EndLine(std::uint64_t written);
[[nodiscard]] bool IsEndLine(std::string_view line);
// The length of the bytes up to and with their last line end: what is kept
// of a journal whose last line a power cut tore.
[[nodiscard]] size_t CompleteLength(std::string_view bytes);

// Seconds since 1601 (UTC), the unit of <written>.
[[nodiscard]] std::uint64_t JournalNow();
// Entries written this many seconds before a run's last entry, or later, are
// checked again when the run did not end cleanly.
inline constexpr std::uint64_t kUnsureSeconds = 10;
[[nodiscard]] bool IsUnsure(std::uint64_t written, std::uint64_t lastWritten, bool endedCleanly);

// What the walk sees of a file and its destination now.
struct TFileNow {
    std::uint64_t SourceBytes = 0;
    std::uint64_t SourceTime = 0;
    bool DestinationExists = false;
    std::uint64_t DestinationBytes = 0;
};
// New: no finished entry, the file is done as in a first run (an existing
// destination is someone else's). Redo: the journal's entry no longer holds
// (the source changed, the destination is gone or of another size, the entry
// is unsure, or an older entry's destination is gone); the destination is the
// tool's own and may be replaced. Skip: done.
enum class TResume { New, Redo, Skip };
[[nodiscard]] TResume DecideResume(const std::optional<TJournalEntry>& entry, const TFileNow& now);

}  // namespace owner::tree
