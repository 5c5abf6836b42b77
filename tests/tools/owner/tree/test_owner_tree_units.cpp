// The tree command's units without a Dvardek: its texts (report, journal,
// log reading, progress), the streaming walk, the journal on disk and the
// bounded queue.
#include "tests/kit/TestKit.h"

#include "tools/owner/OwnerArgs.h"
#include "tools/owner/tree/TreeJournal.h"
#include "tools/owner/tree/TreePool.h"
#include "tools/owner/tree/TreeText.h"
#include "tools/owner/tree/TreeWalk.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

using namespace owner::tree;

TEST(TreeText, CsvFieldsQuoteOnlyWhatNeedsIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"C:\\보관\\a.doc", "C:\\보관\\a.doc"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {" lead", "\" lead\""},
        {"trail ", "\"trail \""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CsvField(in), out) << in;
}

TEST(TreeText, ReportRow) {
    EXPECT_EQ(CsvHeader(), "source,destination,outcome,reason,bytes,ms,resident\r\n");
    TRow row{L"C:\\원본\\a, b.doc", L"D:\\결과\\a, b.doc", TOutcome::Failed, L"파수DRM 복호화 실패, Path=x, Error=1002",
             12, 34, 5678};
    EXPECT_EQ(CsvRow(row), "\"C:\\원본\\a, b.doc\",\"D:\\결과\\a, b.doc\",failed,"
                           "\"파수DRM 복호화 실패, Path=x, Error=1002\",12,34,5678\r\n");
    row.Outcome = TOutcome::Skipped;
    row.Reason.clear();
    row.Resident = 0;
    EXPECT_EQ(CsvRow(row), "\"C:\\원본\\a, b.doc\",\"D:\\결과\\a, b.doc\",skipped,,12,34,\r\n");
}

TEST(TreeText, JournalLinesRoundTripAndTornOnesAreIgnored) {
    for (TOutcome o : {TOutcome::Decrypted, TOutcome::Copied, TOutcome::Failed}) {
        const std::string line = JournalLine(o, L"폴더\\하위 폴더\\문서 1.doc");
        ASSERT_EQ(line.back(), '\n');
        const auto parsed = ParseJournalLine(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->first, o);
        EXPECT_EQ(parsed->second, L"폴더\\하위 폴더\\문서 1.doc");
    }
    for (const char* bad : {"", "decrypted", "decrypted\t", "decryp", "skipped\ta.doc", "done\ta.doc"})
        EXPECT_FALSE(ParseJournalLine(bad)) << bad;
    EXPECT_EQ(ParseJournalHead(JournalHead(L"C:\\원본\\").substr(0, JournalHead(L"C:\\원본\\").size() - 1)),
              std::wstring(L"C:\\원본\\"));
    EXPECT_FALSE(ParseJournalHead("decrypted\ta.doc"));
}

TEST(TreeText, TheResidentsLogLines) {
    const std::string notPlain = "[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=C:\\a.doc, Type=-2\r\n";
    const std::string plain = "[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=C:\\a.doc, Type=0\r\n";
    const std::string failed = "[2026-12-16 10:00:01] 파수DRM 복호화 실패, Path=C:\\b.doc, Error=1002\r\n";
    EXPECT_TRUE(SaysPlainFile(plain));
    EXPECT_FALSE(SaysPlainFile(notPlain));
    EXPECT_FALSE(SaysPlainFile(failed));
    EXPECT_FALSE(SaysPlainFile("[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=C:\\x, Type=0.doc, Type=103\r\n"));
    EXPECT_FALSE(SaysPlainFile(""));
    EXPECT_EQ(ReasonFromLog(failed), L"파수DRM 복호화 실패, Path=C:\\b.doc, Error=1002");
    EXPECT_EQ(ReasonFromLog(notPlain + failed),
              L"파수DRM 파일이 아닙니다. Path=C:\\a.doc, Type=-2 | 파수DRM 복호화 실패, Path=C:\\b.doc, Error=1002");
    EXPECT_EQ(ReasonFromLog(""), L"");
}

TEST(TreeText, ProgressAndSummary) {
    TCounts c;
    c.Outcomes[0] = 90;
    c.Outcomes[1] = 5;
    c.Outcomes[2] = 2;
    c.Outcomes[3] = 3;
    c.Bytes = 20'000'000;
    EXPECT_EQ(ProgressLine(c, 0, false, 10),
              "100/? files (decrypted 90, copied 5, failed 2, skipped 3), 2.0 MB/s, 10.0 docs/s");
    EXPECT_EQ(ProgressLine(c, 700, true, 10),
              "100/700 files (decrypted 90, copied 5, failed 2, skipped 3), 2.0 MB/s, 10.0 docs/s, 1:00 left");
    EXPECT_EQ(ProgressLine(TCounts{}, 5, true, 0),
              "0/5 files (decrypted 0, copied 0, failed 0, skipped 0), 0.0 MB/s, 0.0 docs/s");
    EXPECT_EQ(SummaryText(c, 10),
              "decrypted=90 copied=5 failed=2 skipped=3 files=100 bytes=20000000 time=0:10 docs/s=10.0");
    EXPECT_EQ(Duration(0), "0:00");
    EXPECT_EQ(Duration(65), "1:05");
    EXPECT_EQ(Duration(7384), "2:03:04");
}

TEST(TreeText, Paths) {
    EXPECT_EQ(JoinPath(L"C:\\to", L"a\\b.doc"), L"C:\\to\\a\\b.doc");
    EXPECT_EQ(JoinPath(L"C:\\to\\", L"a\\b.doc"), L"C:\\to\\a\\b.doc");
    EXPECT_EQ(TempNameOf(L"C:\\to\\b.doc"), L"C:\\to\\b.doc.dvardek-part");
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool overlap;
    } cases[] = {
        {L"C:\\data", L"C:\\data\\out", true},  {L"C:\\Data\\", L"c:\\data", true},
        {L"C:\\data\\out", L"C:\\data", true},  {L"C:\\data", L"C:\\data2", false},
        {L"C:\\원본", L"C:\\결과", false},          {L"C:/data/x", L"C:\\data", true},
    };
    for (const auto& c : cases) EXPECT_EQ(FoldersOverlap(c.a, c.b), c.overlap) << WideToUtf8(c.a) << " " << WideToUtf8(c.b);
    EXPECT_TRUE(SameFolder(L"C:\\Data", L"c:\\data\\"));
    EXPECT_FALSE(SameFolder(L"C:\\data", L"C:\\data\\x"));
}

TEST(TreeWalk, EveryEntryOnceFoldersFirst) {
    TTempFolder dir;
    dir.Write(L"root\\a.txt", "a");
    dir.Write(L"root\\보관함\\2024\\계약서.doc", "12345");
    dir.Write(L"root\\보관함\\빈 파일.txt", "");
    ForceDirectories(dir / L"root\\빈 폴더\\");
    std::map<std::wstring, std::pair<TEntryKind, std::uint64_t>> seen;
    std::vector<std::wstring> order;
    TTreeWalk walk(dir / L"root");
    TTreeEntry e;
    while (walk.Next(e)) {
        EXPECT_TRUE(seen.emplace(e.Relative, std::make_pair(e.Kind, e.Bytes)).second) << WideToUtf8(e.Relative);
        order.push_back(e.Relative);
    }
    const std::map<std::wstring, std::pair<TEntryKind, std::uint64_t>> expected = {
        {L"a.txt", {TEntryKind::File, 1}},
        {L"보관함", {TEntryKind::Folder, 0}},
        {L"보관함\\2024", {TEntryKind::Folder, 0}},
        {L"보관함\\2024\\계약서.doc", {TEntryKind::File, 5}},
        {L"보관함\\빈 파일.txt", {TEntryKind::File, 0}},
        {L"빈 폴더", {TEntryKind::Folder, 0}},
    };
    EXPECT_EQ(seen, expected);
    const auto at = [&](const std::wstring& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at(L"보관함"), at(L"보관함\\2024"));
    EXPECT_LT(at(L"보관함\\2024"), at(L"보관함\\2024\\계약서.doc"));
    TTreeWalk none(dir / L"no such folder");
    EXPECT_FALSE(none.Next(e));
}

TEST(TreeJournal, KeepsWhatIsDoneAcrossRuns) {
    TTempFolder dir;
    {
        TTreeJournal journal(dir.Path(), L"C:\\원본");
        EXPECT_EQ(journal.DoneCount(), 0u);
        EXPECT_TRUE(journal.Append(TOutcome::Decrypted, L"a\\1.doc"));
        EXPECT_TRUE(journal.Append(TOutcome::Copied, L"a\\2.txt"));
        EXPECT_TRUE(journal.Append(TOutcome::Failed, L"a\\3.doc"));
        EXPECT_TRUE(journal.Append(TOutcome::Decrypted, L"a\\4.doc"));
        EXPECT_TRUE(journal.Append(TOutcome::Failed, L"a\\4.doc"));  // the last word counts
    }
    // A power cut in the middle of a line.
    const std::wstring path = dir / L"dvardek-tree.journal";
    WriteBytes(path, ReadBytes(path) + "decrypted\ta\\5.d");
    {
        TTreeJournal journal(dir.Path(), L"c:\\원본\\");
        EXPECT_TRUE(journal.IsDone(L"a\\1.doc"));
        EXPECT_TRUE(journal.IsDone(L"a\\2.txt"));
        EXPECT_FALSE(journal.IsDone(L"a\\3.doc"));
        EXPECT_FALSE(journal.IsDone(L"a\\4.doc"));
        EXPECT_FALSE(journal.IsDone(L"a\\5.d"));
        EXPECT_EQ(journal.DoneCount(), 2u);
        EXPECT_TRUE(journal.Append(TOutcome::Decrypted, L"a\\5.doc"));
    }
    TTreeJournal journal(dir.Path(), L"C:\\원본");
    EXPECT_TRUE(journal.IsDone(L"a\\5.doc"));
    EXPECT_THROW(TTreeJournal(dir.Path(), L"C:\\other"), TJournalError);
    // Two runs on one destination at once: the second is refused.
    EXPECT_THROW(TTreeJournal(dir.Path(), L"C:\\원본"), TJournalError);
}

TEST(TreeQueue, BoundedAndStoppable) {
    TJobQueue queue(2);
    EXPECT_TRUE(queue.Push({L"a", 1}));
    EXPECT_TRUE(queue.Push({L"b", 2}));
    std::atomic<bool> third{false};
    std::thread producer([&] {
        EXPECT_TRUE(queue.Push({L"c", 3}));
        third = true;
    });
    ::Sleep(100);
    EXPECT_FALSE(third.load()) << "a full queue holds the walk back";
    TTreeJob job;
    EXPECT_TRUE(queue.Pop(job));
    EXPECT_EQ(job.Relative, L"a");
    producer.join();
    EXPECT_TRUE(third.load());
    queue.Close();
    EXPECT_TRUE(queue.Pop(job));
    EXPECT_TRUE(queue.Pop(job));
    EXPECT_EQ(job.Relative, L"c");
    EXPECT_FALSE(queue.Pop(job));

    TJobQueue stopped(4);
    EXPECT_TRUE(stopped.Push({L"x", 0}));
    stopped.Stop();
    EXPECT_FALSE(stopped.Pop(job)) << "queued files are dropped";
    EXPECT_FALSE(stopped.Push({L"y", 0}));
}

TEST(TreeArgs, ReadsTheTreeCommand) {
    const auto cmd = owner::ParseOwnerArgs({L"tree", L"--exe", L"D.exe", L"--from", L"C:\\원본", L"--to", L"D:\\결과",
                                            L"--jobs", L"3", L"--report", L"r.csv", L"--timeout-ms", L"5000",
                                            L"--quiet", L"--fsdir", L"F", L"--overwrite"});
    EXPECT_EQ(cmd.Mode, owner::TOwnerMode::Tree);
    EXPECT_EQ(cmd.From, L"C:\\원본");
    EXPECT_EQ(cmd.To, L"D:\\결과");
    EXPECT_EQ(cmd.Jobs, 3);
    EXPECT_EQ(cmd.ReportPath, L"r.csv");
    EXPECT_EQ(cmd.RequestTimeoutMs, 5000u);
    EXPECT_TRUE(cmd.Quiet);
    EXPECT_EQ(cmd.FsDir, L"F");
    EXPECT_TRUE(cmd.Overwrite);
    const auto defaults = owner::ParseOwnerArgs({L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b"});
    EXPECT_EQ(defaults.RequestTimeoutMs, 120000u);
    EXPECT_GE(defaults.Jobs, 1);
    EXPECT_TRUE(defaults.ReportPath.empty());
    EXPECT_FALSE(defaults.Overwrite);
    const std::vector<std::vector<std::wstring>> bad = {
        {L"tree", L"--exe", L"D", L"--from", L"a"},
        {L"tree", L"--exe", L"D", L"--to", L"b"},
        {L"tree", L"--from", L"a", L"--to", L"b"},
        {L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b", L"--jobs", L"0"},
        {L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b", L"--jobs", L"65"},
        {L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b", L"--report", L""},
        {L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b", L"--enc", L"x"},
        {L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b", L"--trace", L"x"},
        {L"resident", L"--exe", L"D", L"--from", L"a"},
    };
    for (const auto& args : bad) EXPECT_THROW((void)owner::ParseOwnerArgs(args), owner::TUsageError);
}

}  // namespace
