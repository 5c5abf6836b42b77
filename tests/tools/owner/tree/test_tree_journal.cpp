// The journal on a real disk: what is done kept across runs, a torn line
// cut, the last seconds of an unclean run unsure, an older journal read and
// rewritten, shards and whole runs kept apart.
#include "TreeJournalKit.h"

#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeJournal.h"
#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;
using namespace treetest;

TEST(TreeJournal, KeepsWhatIsDoneAcrossRunsAndCutsATornLine) {
    TTempFolder dir;
    const std::wstring path = dir / L"dvardek-tree.journal";
    {
        TTreeJournal journal(JournalAt(dir));
        EXPECT_EQ(journal.Known(), 0u);
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Decrypted, L"a\\1.doc")));
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Copied, L"a\\2.txt")));
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Failed, L"a\\3.doc")));
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Decrypted, L"a\\4.doc")));
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Failed, L"a\\4.doc")));  // the last word counts
        EXPECT_TRUE(journal.MarkEnd());
        // Two runs on one destination at once: the second is refused.
        EXPECT_THROW(TTreeJournal{JournalAt(dir)}, TJournalError);
    }
    // A power cut in the middle of a line.
    const std::string whole = ReadBytes(path);
    WriteBytes(path, whole + "decrypted\t1\t2\t3\t4\ta\\5.d");
    {
        // A dry run reads, and changes nothing, not even the torn line.
        TTreeJournal dry(JournalAt(dir, 0, 1, true));
        EXPECT_TRUE(dry.Find(L"a\\1.doc").has_value());
        EXPECT_FALSE(dry.Find(L"a\\5.d").has_value());
        EXPECT_FALSE(dry.Append(Entry(TOutcome::Decrypted, L"x")));
    }
    EXPECT_EQ(ReadBytes(path), whole + "decrypted\t1\t2\t3\t4\ta\\5.d");
    {
        TTreeJournal journal(JournalAt(dir));
        for (const wchar_t* done : {L"a\\1.doc", L"a\\2.txt"}) {
            const auto e = journal.Find(done);
            ASSERT_TRUE(e) << WideToUtf8(done);
            EXPECT_TRUE(IsDone(e->Outcome));
            EXPECT_EQ(e->DestinationBytes, 30u);
            EXPECT_FALSE(e->Unsure) << "the run ended in order";
        }
        EXPECT_FALSE(journal.Find(L"a\\3.doc"));
        EXPECT_FALSE(journal.Find(L"a\\4.doc"));
        EXPECT_FALSE(journal.Find(L"a\\5.d")) << "a torn line never becomes a whole one";
        EXPECT_FALSE(journal.Find(L"A\\1.DOC")) << "the exact path, not a name that folds alike";
        EXPECT_EQ(journal.Known(), 2u);
        // Compacted on opening: superseded and failed entries gone, the torn tail too.
        const auto lines = ReadLines(path);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "dvardek-tree journal 2\tC:\\원본\\");
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Decrypted, L"a\\5.doc")));
    }
    TTreeJournal journal(JournalAt(dir));
    EXPECT_TRUE(journal.Find(L"a\\5.doc"));
    EXPECT_TRUE(journal.Find(L"a\\1.doc")) << "found again after a second compaction";
    TTempFolder other;
    WriteBytes(other / L"dvardek-tree.journal", "dvardek-tree journal 2\tC:\\other\\\n");
    EXPECT_THROW(TTreeJournal{JournalAt(other)}, TJournalError);
}

TEST(TreeJournal, TheLastSecondsOfAnUncleanRunAreUnsure) {
    TTempFolder dir;
    const std::uint64_t now = JournalNow();
    {
        TTreeJournal journal(JournalAt(dir));
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Decrypted, L"early.doc", now - 60)));
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Decrypted, L"late.doc", now - kUnsureSeconds)));
        EXPECT_TRUE(journal.Append(Entry(TOutcome::Copied, L"last.txt", now)));
        // No end: the owner was killed.
    }
    {
        TTreeJournal dry(JournalAt(dir, 0, 1, true));
        EXPECT_FALSE(dry.Find(L"early.doc")->Unsure);
        EXPECT_TRUE(dry.Find(L"late.doc")->Unsure);
        EXPECT_TRUE(dry.Find(L"last.txt")->Unsure);
    }
    {
        TTreeJournal journal(JournalAt(dir));  // compacts: the marks are written down
        EXPECT_TRUE(journal.Find(L"late.doc")->Unsure);
        EXPECT_FALSE(journal.Find(L"early.doc")->Unsure);
        EXPECT_TRUE(journal.MarkEnd());  // a run that ends in order without redoing them
    }
    TTreeJournal journal(JournalAt(dir));
    EXPECT_TRUE(journal.Find(L"late.doc")->Unsure) << "still to be checked";
    EXPECT_TRUE(journal.Find(L"last.txt")->Unsure);
    EXPECT_FALSE(journal.Find(L"early.doc")->Unsure);
}

TEST(TreeJournal, AnOlderJournalIsReadAndRewritten) {
    TTempFolder dir;
    const std::wstring path = dir / L"dvardek-tree.journal";
    WriteBytes(path, "dvardek-tree journal 1\tC:\\원본\\\ndecrypted\ta\\1.doc\nfailed\ta\\2.doc\ncopied\t폴더\\3.txt\n");
    {
        TTreeJournal journal(JournalAt(dir));
        const auto e = journal.Find(L"a\\1.doc");
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->HasSizes);
        EXPECT_FALSE(e->Unsure);
        EXPECT_TRUE(journal.Find(L"폴더\\3.txt"));
        EXPECT_FALSE(journal.Find(L"a\\2.doc"));
    }
    const auto lines = ReadLines(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "dvardek-tree journal 2\tC:\\원본\\");
    EXPECT_EQ(lines[1].substr(lines[1].find('\t', 10)), "\t-\t-\t-\ta\\1.doc");
}

// One --to holds either a whole run or the shards of one division.
TEST(TreeJournal, ShardsAndWholeRunsKeepApart) {
    TTempFolder whole, shards;
    { TTreeJournal journal(JournalAt(whole)); }
    EXPECT_THROW(TTreeJournal(JournalAt(whole, 0, 3)), TJournalError);
    { TTreeJournal journal(JournalAt(shards, 0, 3)); }
    { TTreeJournal journal(JournalAt(shards, 2, 3)); }
    EXPECT_TRUE(Exists(shards / L"dvardek-tree.shard-0-of-3.journal"));
    EXPECT_TRUE(Exists(shards / L"dvardek-tree.shard-2-of-3.journal"));
    EXPECT_THROW(TTreeJournal(JournalAt(shards, 0, 2)), TJournalError);
    EXPECT_THROW(TTreeJournal(JournalAt(shards)), TJournalError);
    EXPECT_THROW(TTreeJournal(JournalAt(shards, 0, 2, true)), TJournalError) << "a dry run is refused the same";
    TTreeJournal again(JournalAt(shards, 1, 3));
    EXPECT_EQ(again.Known(), 0u);
}

}  // namespace
