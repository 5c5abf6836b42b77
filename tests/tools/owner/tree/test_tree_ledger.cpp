// The ledger on a real disk: a result's journal entry written only once the
// result is on disk.
#include "TreeJournalKit.h"

#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeLedger.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace owner::tree;
using namespace treetest;

// A result's journal entry is written only once the result is on disk: the
// ledger holds it until the once-a-second flush (or the end), a worker past
// the batch's bound flushes its own, and a result that cannot be flushed is
// never journaled (the next run looks at the file again). Without the
// flushes, as before: each entry at once.
TEST(TreeLedger, AnEntryWaitsForItsResultsFlush) {
    TTempFolder dir;
    dir.Write(L"a.doc", "plain");
    const auto handle = [&](DWORD access) {
        return unique_hfile(::CreateFileW((dir / L"a.doc").c_str(), access,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
    };
    const auto journaled = [&] {
        const auto lines = ReadLines(dir / L"dvardek-tree.journal");
        return lines.empty() ? size_t{0} : lines.size() - 1;
    };
    TRow done;
    done.Outcome = TOutcome::Decrypted;
    TRow failed;
    {
        TTreeJournal journal(JournalAt(dir));
        TTreeReport report;
        TTreeLedger ledger(journal, report);
        const TJournalEntry a = Entry(TOutcome::Decrypted, L"a.doc"), f = Entry(TOutcome::Failed, L"f.doc");
        ledger.Record(done, &a, true, handle(GENERIC_WRITE));
        EXPECT_EQ(journaled(), 0u) << "not before its result is on disk";
        ledger.Record(failed, &f, true);
        EXPECT_EQ(journaled(), 1u) << "a failure names no result: at once";
        ledger.Tick();
        EXPECT_EQ(journaled(), 2u);
        // More results within one second than a batch holds.
        for (size_t i = 0; i < kMaxPendingResults + 10; ++i) {
            const TJournalEntry e = Entry(TOutcome::Decrypted, L"many\\" + std::to_wstring(i) + L".doc");
            ledger.Record(done, &e, true, handle(GENERIC_WRITE));
        }
        EXPECT_EQ(journaled(), 12u) << "the ones past the batch's bound flushed by their workers";
        EXPECT_FALSE(ledger.WriteFailed());
        ledger.Finish(true);
        EXPECT_EQ(journaled(), kMaxPendingResults + 13) << "every entry and the end";
        EXPECT_FALSE(ledger.WriteFailed());
    }
    {
        // A handle that cannot be flushed (read access only).
        TTreeJournal journal(JournalAt(dir));
        TTreeReport report;
        TTreeLedger ledger(journal, report);
        const size_t before = journaled();
        const TJournalEntry b = Entry(TOutcome::Decrypted, L"b.doc");
        ledger.Record(done, &b, true, handle(GENERIC_READ));
        ledger.Finish(true);
        if (::FlushFileBuffers(handle(GENERIC_READ).get())) {
            std::printf("this system flushes a file opened for reading: the refusal is not shown here\n");
        } else {
            EXPECT_TRUE(ledger.WriteFailed());
            EXPECT_EQ(ReadBytes(dir / L"dvardek-tree.journal").find("b.doc"), std::string::npos);
            EXPECT_EQ(journaled(), before + 1) << "the end line only";
        }
    }
    TTempFolder plain;
    TTreeJournal journal(JournalAt(plain));
    TTreeReport report;
    TTreeLedger ledger(journal, report, false);
    const TJournalEntry a = Entry(TOutcome::Decrypted, L"a.doc");
    ledger.Record(done, &a, true, handle(GENERIC_WRITE));
    EXPECT_EQ(ReadLines(plain / L"dvardek-tree.journal").size(), 2u) << "--no-flush: at once";
}

}  // namespace
