// The journal of dvardek-owner tree.
#include "tools/owner/tree/TreeJournal.h"

#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace owner::tree {
namespace {

constexpr DWORD kChunk = 1 << 16;

[[noreturn]] void Refuse(const std::wstring& path, const std::string& why) {
    throw TJournalError("the journal " + WideToUtf8(OrdinaryPath(path)) + " " + why);
}

// Calls line(text, offset) for each complete line of the file from its start
// (text without its line end); the bytes of complete lines and of the file.
std::pair<std::uint64_t, std::uint64_t> ForEachLine(HANDLE file,
                                                     const std::function<void(std::string_view, std::uint64_t)>& line) {
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    std::string carry;
    std::uint64_t carryAt = 0, total = 0;
    std::vector<char> chunk(kChunk);
    DWORD got = 0;
    while (::ReadFile(file, chunk.data(), kChunk, &got, nullptr) && got > 0) {
        total += got;
        carry.append(chunk.data(), got);
        size_t start = 0;
        for (size_t end; (end = carry.find('\n', start)) != std::string::npos; start = end + 1)
            line(std::string_view(carry).substr(start, end - start), carryAt + start);
        carry.erase(0, start);
        carryAt += start;
    }
    return {carryAt, total};
}

}  // namespace

TTreeJournal::TTreeJournal(const TJournalSetup& setup)
    : path_(setup.To + JournalName(setup.Shard, setup.Count)), readOnly_(setup.ReadOnly) {
    CheckSiblings(setup);
    Open(!readOnly_);
    if (!read_) return;  // a dry run before any real one: nothing known
    const bool compact = Load(setup);
    if (readOnly_) return;
    if (compact) {
        Compact(setup);
    } else if (keep_ == 0) {
        Cut(0);
        if (!WriteAll(file_.get(), JournalHead(setup.From))) Refuse(path_, "cannot be written");
    } else {
        Cut(keep_);  // a torn last line never becomes a whole one
    }
}

void TTreeJournal::CheckSiblings(const TJournalSetup& setup) const {
    WIN32_FIND_DATAW data;
    const unique_hfind find(::FindFirstFileExW((setup.To + L"dvardek-tree*.journal").c_str(), FindExInfoBasic, &data,
                                               FindExSearchNameMatch, nullptr, 0));
    if (!find) return;
    do {
        const auto shards = ParseJournalName(data.cFileName);
        if (!shards || shards->second == setup.Count) continue;
        const std::string found = shards->second == 1 ? "the journal of a whole run"
                                                       : "journals of a run in " + std::to_string(shards->second) + " shards";
        const std::string wanted = setup.Count == 1 ? "a whole run" : "a run in " + std::to_string(setup.Count) + " shards";
        throw TJournalError("--to holds " + found + " (" + WideToUtf8(data.cFileName) + "); " + wanted +
                            " needs a --to of its own");
    } while (::FindNextFileW(find.get(), &data));
}

void TTreeJournal::Open(bool create) {
    constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    if (create) {
        // Shared for reading only: two runs on one destination would each take
        // the other's files for unknown ones.
        file_.reset(::CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  kFlags, nullptr));
        if (!file_) Refuse(path_, "cannot be opened (" + WideToUtf8(SystemText(::GetLastError())) +
                                      "; is another run using this destination?)");
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(file_.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            Refuse(path_, "is a link: refused");
    }
    read_.reset(::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, kFlags, nullptr));
    if (!read_ && create) Refuse(path_, "cannot be read (" + WideToUtf8(SystemText(::GetLastError())) + ")");
}

bool TTreeJournal::Load(const TJournalSetup& setup) {
    size_t lines = 0;
    ForEachLine(read_.get(), [&](std::string_view, std::uint64_t) { ++lines; });
    index_.reserve(lines);
    bool head = false, lastIsEnd = false;
    size_t dropped = 0;
    const auto [complete, total] = ForEachLine(read_.get(), [&](std::string_view line, std::uint64_t at) {
        if (!head) {
            const auto parsed = ParseJournalHead(line);
            if (!parsed || !SameFolder(parsed->From, setup.From))
                Refuse(path_, "belongs to another source folder (" +
                                  (parsed ? WideToUtf8(parsed->From) : std::string("unreadable")) + ")");
            version_ = parsed->Version;
            head = true;
            return;
        }
        lastIsEnd = IsEndLine(line);
        const auto entry = lastIsEnd ? std::nullopt : ParseJournalLine(line, version_);
        if (!entry) {
            ++dropped;
            return;
        }
        if (at >= kFailedBit) Refuse(path_, "is larger than 2 GiB: give the run a --to of its own");
        lastWritten_ = std::max(lastWritten_, entry->Written);
        const bool failed = entry->Outcome == TOutcome::Failed;
        index_.push_back({PathHash(entry->Relative), static_cast<std::uint32_t>(at) | (failed ? kFailedBit : 0)});
    });
    keep_ = head ? complete : 0;
    // Entries of an older version carry no times: nothing tells their last seconds apart.
    endedCleanly_ = version_ < 2 || lastIsEnd || index_.empty();
    // The last word on a path counts; a failed file is as good as unknown.
    std::sort(index_.begin(), index_.end(), [](const TIndexEntry& a, const TIndexEntry& b) {
        return a.Hash != b.Hash ? a.Hash < b.Hash : (a.Offset & ~kFailedBit) < (b.Offset & ~kFailedBit);
    });
    size_t kept = 0;
    for (size_t i = 0; i < index_.size(); ++i) {
        if (i + 1 < index_.size() && index_[i + 1].Hash == index_[i].Hash) continue;
        if (!(index_[i].Offset & kFailedBit)) index_[kept++] = index_[i];
    }
    dropped += index_.size() - kept;
    index_.resize(kept);
    (void)total;
    return head && (version_ < 2 || !endedCleanly_ || dropped > lines / 8);
}

void TTreeJournal::Compact(const TJournalSetup& setup) {
    std::sort(index_.begin(), index_.end(), [](const TIndexEntry& a, const TIndexEntry& b) { return a.Offset < b.Offset; });
    const std::wstring fresh = path_ + L".new";
    ::DeleteFileW(fresh.c_str());
    {
        unique_hfile out(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) Refuse(path_, "cannot be compacted (" + WideToUtf8(SystemText(::GetLastError())) + ")");
        std::string buffer = JournalHead(setup.From);
        std::uint64_t written = 0;
        bool ok = true;
        size_t next = 0;
        ForEachLine(read_.get(), [&](std::string_view line, std::uint64_t at) {
            if (next == index_.size() || index_[next].Offset != at) return;
            auto entry = ParseJournalLine(line, version_);
            entry->Unsure = entry->Unsure || IsUnsure(entry->Written, lastWritten_, endedCleanly_);
            index_[next++].Offset = static_cast<std::uint32_t>(written + buffer.size());
            buffer += JournalLine(*entry);
            if (buffer.size() >= kChunk) {
                ok = ok && WriteAll(out.get(), buffer);
                written += buffer.size();
                buffer.clear();
            }
        });
        ok = ok && WriteAll(out.get(), buffer) && ::FlushFileBuffers(out.get());
        if (!ok || written + buffer.size() >= kFailedBit) {
            out.reset();
            ::DeleteFileW(fresh.c_str());
            Refuse(path_, "cannot be compacted: writing " + WideToUtf8(OrdinaryPath(fresh)) + " failed");
        }
    }
    file_.reset();
    read_.reset();
    if (!::MoveFileExW(fresh.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        Refuse(path_, "cannot be replaced by its compacted form (" + WideToUtf8(SystemText(::GetLastError())) + ")");
    Open(true);
    LARGE_INTEGER end{};
    ::SetFilePointerEx(file_.get(), end, nullptr, FILE_END);
    version_ = kJournalVersion;
    endedCleanly_ = true;  // the unsure entries say so in their lines now
    std::sort(index_.begin(), index_.end(), [](const TIndexEntry& a, const TIndexEntry& b) { return a.Hash < b.Hash; });
}

void TTreeJournal::Cut(std::uint64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_.get()))
        Refuse(path_, "cannot be cut back to its last whole line (" + WideToUtf8(SystemText(::GetLastError())) + ")");
}

std::string TTreeJournal::LineAt(std::uint32_t offset) {
    std::string line;
    char buffer[1024];
    for (std::uint64_t at = offset;;) {
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!::ReadFile(read_.get(), buffer, sizeof buffer, &got, &where) || got == 0) return line;
        const char* end = static_cast<const char*>(std::memchr(buffer, '\n', got));
        line.append(buffer, end ? static_cast<size_t>(end - buffer) : got);
        if (end) return line;
        at += got;
    }
}

std::optional<TJournalEntry> TTreeJournal::Find(const std::wstring& relative) {
    if (index_.empty()) return std::nullopt;
    const std::uint64_t hash = PathHash(relative);
    auto at = std::lower_bound(index_.begin(), index_.end(), hash,
                               [](const TIndexEntry& e, std::uint64_t h) { return e.Hash < h; });
    for (; at != index_.end() && at->Hash == hash; ++at) {
        auto entry = ParseJournalLine(LineAt(at->Offset), version_);
        if (!entry || entry->Relative != relative) continue;
        entry->Unsure = entry->Unsure || IsUnsure(entry->Written, lastWritten_, endedCleanly_);
        return entry;
    }
    return std::nullopt;
}

bool TTreeJournal::Append(const TJournalEntry& entry) { return file_ && WriteAll(file_.get(), JournalLine(entry)); }

bool TTreeJournal::Flush() { return !file_ || ::FlushFileBuffers(file_.get()) != FALSE; }

bool TTreeJournal::MarkEnd() { return !file_ || (WriteAll(file_.get(), EndLine(JournalNow())) && Flush()); }

}  // namespace owner::tree
