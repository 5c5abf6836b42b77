// The journal of dvardek-owner tree in the destination folder: each final
// outcome appended as it happens, so a run stopped in any way (Ctrl+C, a
// killed owner, a power cut) is taken up again by running the same command.
//
// A journal of a million entries is never held as text: it is read as a
// stream, and what stays in memory is 12 bytes per finished file (a hash of
// its path and where its line starts), the line read back to compare the path
// when the hash is found. Opening compacts it (superseded and failed entries
// dropped, entries of an unclean end marked unsure, an older version
// rewritten) and cuts a torn last line back, before anything is appended.
#pragma once

#include "tools/owner/tree/TreeJournalText.h"

#include "support/Norva.Handle.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace owner::tree {

class TJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TJournalSetup {
    std::wstring To;    // the destination folder, extended form, with trailing backslash
    std::wstring From;  // the source folder as the head names it, with trailing backslash
    unsigned Shard = 0;
    unsigned Count = 1;
    bool ReadOnly = false;  // a dry run: read only what is there, never cut, compact or create
};

class TTreeJournal {
public:
    // Throws TJournalError when the journal cannot be opened, belongs to
    // another source folder or is in use by another run, or when --to holds
    // the journals of another division into shards.
    explicit TTreeJournal(const TJournalSetup& setup);

    // The entry of an earlier run for this exact relative path; entries marked
    // unsure come back so. Called from one thread.
    [[nodiscard]] std::optional<TJournalEntry> Find(const std::wstring& relative);
    [[nodiscard]] size_t Known() const { return index_.size(); }
    // Appends one final outcome: written through to the system at once, so a
    // killed owner loses nothing; on disk at the next Flush. False when the
    // write failed (or for a read-only journal).
    [[nodiscard]] bool Append(const TJournalEntry& entry);
    [[nodiscard]] bool Flush();
    // The run came to its orderly end: its last entries need no second look.
    [[nodiscard]] bool MarkEnd();
    [[nodiscard]] const std::wstring& Path() const { return path_; }

private:
#pragma pack(push, 4)
    struct TIndexEntry {
        std::uint64_t Hash;
        std::uint32_t Offset;  // the top bit marks a failed entry while loading
    };
#pragma pack(pop)
    static constexpr std::uint32_t kFailedBit = 0x80000000u;

    void CheckSiblings(const TJournalSetup& setup) const;
    void Open(bool create);
    // Reads the whole journal once, building the index; true when it should
    // be compacted.
    bool Load(const TJournalSetup& setup);
    void Compact(const TJournalSetup& setup);
    void Cut(std::uint64_t length);
    [[nodiscard]] std::string LineAt(std::uint32_t offset);

    std::wstring path_;
    unique_hfile file_;  // appends
    unique_hfile read_;  // lines read back by offset
    bool readOnly_;
    std::vector<TIndexEntry> index_;  // sorted by hash
    int version_ = kJournalVersion;
    bool endedCleanly_ = true;
    std::uint64_t lastWritten_ = 0;
    std::uint64_t keep_ = 0;  // bytes of complete lines, the file is cut back to them
};

}  // namespace owner::tree
