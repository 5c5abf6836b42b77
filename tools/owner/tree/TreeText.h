// The texts of dvardek-owner tree: outcomes, report rows, the reading of a
// resident's log lines (for a Dvardek whose answers do not say why), the
// progress line and the summary. Plain functions on strings, so tests reach
// every rule without a process or a file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace owner::tree {

// Link and Excluded are rows of their own, never failures; ToDo is what a
// dry run says of a file that would go to a resident.
enum class TOutcome { Decrypted, Copied, Failed, Skipped, Link, Excluded, ToDo };
inline constexpr int kOutcomeCount = 7;

[[nodiscard]] std::string_view OutcomeName(TOutcome outcome);
[[nodiscard]] std::optional<TOutcome> ParseOutcome(std::string_view name);
// Decrypted and copied files are done: a later run of the same command skips them.
[[nodiscard]] inline bool IsDone(TOutcome outcome) {
    return outcome == TOutcome::Decrypted || outcome == TOutcome::Copied;
}

// One row of the report. ReasonName is the reason's short name (an answer's
// name, "exists", "collides"...), for standard error and for scripts; Reason
// the whole text, which begins with it.
struct TRow {
    std::wstring Source;
    std::wstring Destination;
    TOutcome Outcome = TOutcome::Failed;
    std::string ReasonName;
    std::wstring Reason;
    std::uint64_t Bytes = 0;
    std::uint64_t Ms = 0;
    DWORD Resident = 0;  // 0: no resident served it
};
// Sets the reason: "<name>", or "<name>: <detail>".
void Because(TRow& row, std::string_view name, std::wstring_view detail = {});

// UTF-8 with a byte-order mark, so that a spreadsheet on a Korean Windows
// reads it as UTF-8 and not in the ANSI code page.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
[[nodiscard]] std::string CsvHeader();
// One field: quoted (quotes doubled) when it holds a comma, a quote, a line
// break or blanks at either end.
[[nodiscard]] std::string CsvField(std::string_view utf8);
// The row and its CR LF.
[[nodiscard]] std::string CsvRow(const TRow& row);
// The line standard error gets for a failed file: "failed <reason name>: <source>".
[[nodiscard]] std::string FailureLine(const TRow& row);

// A resident's new log lines (UTF-8, one request's worth) without their
// timestamps, joined by " | "; empty when there are none.
[[nodiscard]] std::wstring ReasonFromLog(std::string_view logBytes);
// Only for a Dvardek that answers 10 or 0: true when a line says that the
// source sent is no protected document at all (the library gave type 0), to
// the letter: any other line that ends in the source's name (one named like
// that line, say) says nothing of the kind. Answers that say why are used
// wherever Dvardek gives them.
[[nodiscard]] bool SaysPlainFile(std::string_view logBytes, std::wstring_view source);

// Counts for the progress line and the summary. Served files went to a
// resident; only they make the rate.
struct TCounts {
    std::uint64_t Outcomes[kOutcomeCount] = {};
    std::uint64_t Bytes = 0;  // of files decrypted or copied
    std::uint64_t Served = 0;
    std::uint64_t ServedBytes = 0;
    // Rows of files: every outcome but links and excluded names.
    [[nodiscard]] std::uint64_t Files() const;
    [[nodiscard]] std::uint64_t Of(TOutcome outcome) const { return Outcomes[static_cast<int>(outcome)]; }
};

// "120/5000 files (decrypted 100, copied 15, failed 2, skipped 3; excluded 4,
// links 1), 1.2 MB/s, 45.0 docs/s, 1:48 left"; "120/? files ..." without the
// time left while the tree is still being counted (or never is).
[[nodiscard]] std::string ProgressLine(const TCounts& counts, std::uint64_t total, bool counted, double seconds);
[[nodiscard]] std::string SummaryText(const TCounts& counts, double seconds);
// "1:05" or "2:03:04".
[[nodiscard]] std::string Duration(double seconds);

// folder (with or without a trailing backslash) + relative path.
[[nodiscard]] std::wstring JoinPath(std::wstring_view folder, std::wstring_view relative);
// True when one folder is the other or lies inside it (case-insensitive,
// full paths with or without trailing backslashes).
[[nodiscard]] bool FoldersOverlap(std::wstring_view a, std::wstring_view b);
[[nodiscard]] bool SameFolder(std::wstring_view a, std::wstring_view b);

}  // namespace owner::tree
