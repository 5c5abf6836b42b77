// The journal's names, lines and resume rules.
#include "tools/owner/tree/TreeJournalText.h"

#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Strings.h"

#include <charconv>

namespace owner::tree {
namespace {

constexpr std::string_view kHeadMagic = "dvardek-tree journal ";
constexpr std::string_view kEnd = "end";

// Numbers and texts only as the journal writes them: decimal digits without
// a leading zero, and well-formed UTF-8. Any other spelling is no line of
// this tool's, and is dropped: compaction writes each kept line anew, and a
// path read with U+FFFD in place of a stray byte could stand for another file.
std::optional<std::uint64_t> Number(std::string_view text) {
    if (text.size() > 1 && text[0] == '0') return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

std::optional<std::wstring> Text(std::string_view utf8) {
    if (ValidUtf8(utf8) != utf8) return std::nullopt;
    return Utf8ToWide(utf8);
}

// The next tab-separated field; the rest stays in line.
std::string_view Field(std::string_view& line) {
    const size_t tab = line.find('\t');
    const std::string_view field = line.substr(0, tab);
    line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
    return field;
}

std::string Known(std::uint64_t n, bool known) { return known ? std::to_string(n) : std::string("-"); }

}  // namespace

std::wstring JournalName(unsigned shard, unsigned count) {
    if (count <= 1) return L"dvardek-tree.journal";
    return L"dvardek-tree.shard-" + std::to_wstring(shard) + L"-of-" + std::to_wstring(count) + L".journal";
}

std::wstring PartsFolderName(unsigned shard, unsigned count) {
    std::wstring name = JournalName(shard, count);
    return name.replace(name.size() - 8, 8, L".parts");
}

std::optional<std::pair<unsigned, unsigned>> ParseJournalName(std::wstring_view name) {
    const std::wstring folded = FoldName(name);
    if (folded == L"DVARDEK-TREE.JOURNAL") return std::make_pair(0u, 1u);
    constexpr std::wstring_view kHead = L"DVARDEK-TREE.SHARD-", kTail = L".JOURNAL";
    if (folded.size() <= kHead.size() + kTail.size() || folded.compare(0, kHead.size(), kHead) != 0 ||
        folded.compare(folded.size() - kTail.size(), kTail.size(), kTail) != 0)
        return std::nullopt;
    const std::string middle = WideToUtf8(folded.substr(kHead.size(), folded.size() - kHead.size() - kTail.size()));
    const size_t of = middle.find("-OF-");
    if (of == std::string::npos) return std::nullopt;
    const auto k = Number(std::string_view(middle).substr(0, of));
    const auto n = Number(std::string_view(middle).substr(of + 4));
    if (!k || !n || *n < 2 || *k >= *n || *n > 0xFFFF) return std::nullopt;
    return std::make_pair(static_cast<unsigned>(*k), static_cast<unsigned>(*n));
}

std::string JournalHead(std::wstring_view fromFolder) {
    return std::string(kHeadMagic) + std::to_string(kJournalVersion) + "\t" + WideToUtf8(fromFolder) + "\n";
}

std::optional<TJournalHead> ParseJournalHead(std::string_view line) {
    if (line.substr(0, kHeadMagic.size()) != kHeadMagic) return std::nullopt;
    line.remove_prefix(kHeadMagic.size());
    const auto version = Number(Field(line));
    if (!version || *version < 1 || *version > static_cast<unsigned>(kJournalVersion) || line.empty())
        return std::nullopt;
    std::optional<std::wstring> from = Text(line);
    if (!from) return std::nullopt;
    return TJournalHead{static_cast<int>(*version), std::move(*from)};
}

std::string JournalLine(const TJournalEntry& e) {
    std::string line(OutcomeName(e.Outcome));
    if (e.Unsure) line += '?';
    line.append(1, '\t').append(std::to_string(e.Written));
    line.append(1, '\t').append(Known(e.SourceBytes, e.HasSizes));
    line.append(1, '\t').append(Known(e.SourceTime, e.HasSizes));
    line.append(1, '\t').append(Known(e.DestinationBytes, e.HasSizes));
    line.append(1, '\t').append(WideToUtf8(e.Relative));
    return line.append(1, '\n');
}

std::optional<TJournalEntry> ParseJournalLine(std::string_view line, int version) {
    TJournalEntry e;
    std::string_view outcome = Field(line);
    if (version >= 2 && !outcome.empty() && outcome.back() == '?') {
        e.Unsure = true;
        outcome.remove_suffix(1);
    }
    const auto parsed = ParseOutcome(outcome);
    if (!parsed || !(IsDone(*parsed) || *parsed == TOutcome::Failed)) return std::nullopt;
    e.Outcome = *parsed;
    if (version >= 2) {
        const auto written = Number(Field(line));
        const std::string_view sizes[3] = {Field(line), Field(line), Field(line)};
        if (!written) return std::nullopt;
        e.Written = *written;
        const bool unknown = sizes[0] == "-" && sizes[1] == "-" && sizes[2] == "-";
        const auto a = Number(sizes[0]), b = Number(sizes[1]), c = Number(sizes[2]);
        if (!unknown && !(a && b && c)) return std::nullopt;
        e.HasSizes = !unknown;
        if (e.HasSizes) e.SourceBytes = *a, e.SourceTime = *b, e.DestinationBytes = *c;
    }
    std::optional<std::wstring> relative = Text(line);
    if (line.empty() || !relative) return std::nullopt;
    e.Relative = std::move(*relative);
    return e;
}

std::string EndLine(std::uint64_t written) { return std::string(kEnd) + "\t" + std::to_string(written) + "\n"; }

bool IsEndLine(std::string_view line) {
    return line.substr(0, kEnd.size() + 1) == "end\t" && Number(line.substr(kEnd.size() + 1)).has_value();
}

size_t CompleteLength(std::string_view bytes) {
    const size_t last = bytes.rfind('\n');
    return last == std::string_view::npos ? 0 : last + 1;
}

std::uint64_t JournalNow() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10'000'000;
}

bool IsUnsure(std::uint64_t written, std::uint64_t lastWritten, bool endedCleanly) {
    return !endedCleanly && written + kUnsureSeconds >= lastWritten;
}

TResume DecideResume(const std::optional<TJournalEntry>& entry, const TFileNow& now) {
    if (!entry || !IsDone(entry->Outcome)) return TResume::New;
    if (!now.DestinationExists) return TResume::Redo;
    if (!entry->HasSizes) return TResume::Skip;
    if (entry->Unsure || entry->SourceBytes != now.SourceBytes || entry->SourceTime != now.SourceTime ||
        entry->DestinationBytes != now.DestinationBytes)
        return TResume::Redo;
    return TResume::Skip;
}

}  // namespace owner::tree
