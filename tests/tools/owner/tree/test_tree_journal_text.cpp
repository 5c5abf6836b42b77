// The journal's names, lines, head and torn tails as plain text, and the
// resume decisions taken from an entry and the files as they are now.
#include "tools/owner/tree/TreeJournalText.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace owner::tree;

TEST(TreeJournalText, NamesLinesAndTornTails) {
    EXPECT_EQ(JournalName(0, 1), L"dvardek-tree.journal");
    EXPECT_EQ(JournalName(2, 3), L"dvardek-tree.shard-2-of-3.journal");
    EXPECT_EQ(PartsFolderName(2, 3), L"dvardek-tree.shard-2-of-3.parts");
    EXPECT_EQ(PartsFolderName(0, 1), L"dvardek-tree.parts");
    const std::pair<const wchar_t*, std::optional<std::pair<unsigned, unsigned>>> names[] = {
        {L"dvardek-tree.journal", std::make_pair(0u, 1u)},
        {L"DVARDEK-TREE.SHARD-1-OF-4.JOURNAL", std::make_pair(1u, 4u)},
        {L"dvardek-tree.shard-4-of-4.journal", std::nullopt},
        {L"dvardek-tree.shard-x-of-4.journal", std::nullopt},
        {L"dvardek-tree.journal.new", std::nullopt},
        {L"dvardek-tree.parts", std::nullopt},
    };
    for (const auto& [name, parsed] : names) EXPECT_EQ(ParseJournalName(name), parsed) << WideToUtf8(name);

    const TJournalEntry entries[] = {
        {TOutcome::Decrypted, false, true, 13441921291, 137, 133486382450000000, 9, L"폴더\\하위 폴더\\문서 1.doc"},
        {TOutcome::Copied, true, true, 1, 0, 0, 0, L"빈 파일.txt"},
        {TOutcome::Failed, false, false, 5, 0, 0, 0, L"a, b\\\"c\".doc"},
    };
    for (const auto& e : entries) {
        const std::string line = JournalLine(e);
        ASSERT_EQ(line.back(), '\n');
        const auto back = ParseJournalLine(std::string_view(line).substr(0, line.size() - 1), 2);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(JournalLine(*back), line);
    }
    EXPECT_EQ(JournalLine(entries[1]), "copied?\t1\t0\t0\t0\t빈 파일.txt\n");
    EXPECT_EQ(JournalLine(entries[2]), "failed\t5\t-\t-\t-\ta, b\\\"c\".doc\n");
    const auto old = ParseJournalLine("decrypted\ta\\1.doc", 1);
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->HasSizes);
    EXPECT_EQ(old->Relative, L"a\\1.doc");
    for (const char* bad : {"", "decrypted", "decrypted\t1\t2\t3\t4\t", "skipped\t1\t2\t3\t4\ta", "done\t1\t2\t3\t4\ta",
                            "decrypted\tx\t2\t3\t4\ta", "decrypted\t1\t2\t-\t4\ta", "decrypted?\t1\t2\t3", "end\t5"})
        EXPECT_FALSE(ParseJournalLine(bad, 2)) << bad;
    EXPECT_TRUE(IsEndLine("end\t13441921293"));
    EXPECT_FALSE(IsEndLine("end\t"));
    EXPECT_EQ(EndLine(7), "end\t7\n");

    const std::string head = JournalHead(L"C:\\원본\\");
    const auto parsed = ParseJournalHead(std::string_view(head).substr(0, head.size() - 1));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Version, 2);
    EXPECT_EQ(parsed->From, L"C:\\원본\\");
    EXPECT_EQ(ParseJournalHead("dvardek-tree journal 1\tC:\\old\\")->Version, 1);
    for (const char* bad : {"decrypted\ta.doc", "dvardek-tree journal 3\tC:\\", "dvardek-tree journal 2\t", ""})
        EXPECT_FALSE(ParseJournalHead(bad)) << bad;

    const std::pair<std::string, size_t> torn[] = {
        {"", 0}, {"head\n", 5}, {"head\nline\n", 10}, {"head\nline\ndecrypted\t1\t2\t3\t4\ta\\5.d", 10}, {"hea", 0}};
    for (const auto& [bytes, keep] : torn) EXPECT_EQ(CompleteLength(bytes), keep) << bytes;
}

// A line that reads writes the same again: a line in another spelling than
// the journal's own is dropped (its file is then done again), never read
// as something it does not say.
TEST(TreeJournalText, OnlyTheJournalsOwnSpellingReads) {
    for (const char* bad : {"decrypted\t01\t2\t3\t4\ta.doc", "decrypted\t1\t2\t00\t4\ta.doc",
                            "decrypted\t1\t2\t3\t4\ta\xFF.doc", "decrypted\t1\t2\t3\t4\t\xED\xA0\x80.doc"})
        EXPECT_FALSE(ParseJournalLine(bad, 2)) << bad;
    for (const char* bad : {"copied\ta\xC0\xAF.doc", "failed\t\xFF"}) EXPECT_FALSE(ParseJournalLine(bad, 1)) << bad;
    for (const char* bad : {"dvardek-tree journal 02\tC:\\", "dvardek-tree journal 2\tC:\\\xFF\\"})
        EXPECT_FALSE(ParseJournalHead(bad)) << bad;
    EXPECT_FALSE(ParseJournalName(L"dvardek-tree.shard-01-of-4.journal"));
    for (const char* good : {"decrypted\t0\t0\t0\t10\ta.doc", "failed\t5\t-\t-\t-\t\xED\x8C\x8C\xEC\x88\x98.doc"}) {
        const auto entry = ParseJournalLine(good, 2);
        ASSERT_TRUE(entry) << good;
        EXPECT_EQ(JournalLine(*entry), std::string(good) + "\n");
    }
}

TEST(TreeJournalText, ResumeDecisions) {
    const TJournalEntry done{TOutcome::Decrypted, false, true, 100, 137, 5000, 9, L"a.doc"};
    TJournalEntry unsure = done, old = done, failed = done;
    unsure.Unsure = true;
    old.HasSizes = false;
    failed.Outcome = TOutcome::Failed;
    const TFileNow same{137, 5000, true, 9};
    const struct {
        const char* what;
        std::optional<TJournalEntry> entry;
        TFileNow now;
        TResume resume;
    } cases[] = {
        {"unknown file", std::nullopt, same, TResume::New},
        {"failed before", failed, same, TResume::New},
        {"done, all the same", done, same, TResume::Skip},
        {"source changed size", done, {140, 5000, true, 9}, TResume::Redo},
        {"source touched", done, {137, 5001, true, 9}, TResume::Redo},
        {"destination deleted", done, {137, 5000, false, 0}, TResume::Redo},
        {"destination of another size", done, {137, 5000, true, 0}, TResume::Redo},
        {"last seconds of an unclean run", unsure, same, TResume::Redo},
        {"older journal, destination there", old, {1, 1, true, 1}, TResume::Skip},
        {"older journal, destination gone", old, {137, 5000, false, 0}, TResume::Redo},
    };
    for (const auto& c : cases) EXPECT_EQ(DecideResume(c.entry, c.now), c.resume) << c.what;
    // Entries within the last seconds before a run's last one are unsure,
    // unless the run reached its orderly end.
    EXPECT_TRUE(IsUnsure(1000, 1000, false));
    EXPECT_TRUE(IsUnsure(1000 - kUnsureSeconds, 1000, false));
    EXPECT_FALSE(IsUnsure(1000 - kUnsureSeconds - 1, 1000, false));
    EXPECT_FALSE(IsUnsure(1000, 1000, true));
}

}  // namespace
