// The texts of dvardek-owner tree: outcomes, report rows, journal lines, the
// reading of a resident's log lines and the progress line. Plain functions on
// strings, so tests reach every rule without a process or a file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace owner::tree {

enum class TOutcome { Decrypted, Copied, Failed, Skipped };
inline constexpr int kOutcomeCount = 4;

[[nodiscard]] std::string_view OutcomeName(TOutcome outcome);
[[nodiscard]] std::optional<TOutcome> ParseOutcome(std::string_view name);
// Decrypted and copied files are done: a later run of the same command skips them.
[[nodiscard]] inline bool IsDone(TOutcome outcome) {
    return outcome == TOutcome::Decrypted || outcome == TOutcome::Copied;
}

// One file's row of the report.
struct TRow {
    std::wstring Source;
    std::wstring Destination;
    TOutcome Outcome = TOutcome::Failed;
    std::wstring Reason;
    std::uint64_t Bytes = 0;
    std::uint64_t Ms = 0;
    DWORD Resident = 0;  // 0: no resident served it
};

// UTF-8 with a byte-order mark, so that a spreadsheet on a Korean Windows
// reads it as UTF-8 and not in the ANSI code page.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
[[nodiscard]] std::string CsvHeader();
// One field: quoted (quotes doubled) when it holds a comma, a quote, a line
// break or blanks at either end.
[[nodiscard]] std::string CsvField(std::string_view utf8);
// The row and its CR LF.
[[nodiscard]] std::string CsvRow(const TRow& row);

// The journal: a first line naming the source folder, then one line per final
// outcome, "<outcome>\t<path relative to the source folder>\n". A file name
// cannot hold a tab or a line break, so no escaping is needed.
inline constexpr std::string_view kJournalName = "dvardek-tree.journal";
[[nodiscard]] std::string JournalHead(std::wstring_view fromFolder);
// The source folder named by a journal's first line, or nothing when the
// line is not a journal head.
[[nodiscard]] std::optional<std::wstring> ParseJournalHead(std::string_view line);
[[nodiscard]] std::string JournalLine(TOutcome outcome, std::wstring_view relativePath);
// Nothing for a line that is torn (a power cut mid-write) or not a journal line.
[[nodiscard]] std::optional<std::pair<TOutcome, std::wstring>> ParseJournalLine(std::string_view line);

// A resident's new log lines (UTF-8, one request's worth) without their
// timestamps, joined by " | "; empty when there are none.
[[nodiscard]] std::wstring ReasonFromLog(std::string_view logBytes);
// True when the lines say the file is no protected document at all: the
// library read it and gave type 0. Any other type (-1 no library, -2
// unreadable, an unknown protected type) is a failure, not a plain file.
[[nodiscard]] bool SaysPlainFile(std::string_view logBytes);

// Counts for the progress line and the summary.
struct TCounts {
    std::uint64_t Outcomes[kOutcomeCount] = {};
    std::uint64_t Bytes = 0;  // of files decrypted or copied
    [[nodiscard]] std::uint64_t Done() const;
};

// "120/5000 files (decrypted 100, copied 15, failed 2, skipped 3), 1.2 MB/s,
// 45.0 docs/s, 1:48 left"; total 0 while the tree is still being counted
// ("120/? files ...", no time left).
[[nodiscard]] std::string ProgressLine(const TCounts& counts, std::uint64_t total, bool counted, double seconds);
[[nodiscard]] std::string SummaryText(const TCounts& counts, double seconds);
// "1:05" or "2:03:04".
[[nodiscard]] std::string Duration(double seconds);

// folder (with or without a trailing backslash) + relative path.
[[nodiscard]] std::wstring JoinPath(std::wstring_view folder, std::wstring_view relative);
// The name the destination is written under until the answer is 10.
[[nodiscard]] std::wstring TempNameOf(std::wstring_view destination);
// True when one folder is the other or lies inside it (case-insensitive,
// full paths with or without trailing backslashes).
[[nodiscard]] bool FoldersOverlap(std::wstring_view a, std::wstring_view b);
[[nodiscard]] bool SameFolder(std::wstring_view a, std::wstring_view b);

}  // namespace owner::tree
