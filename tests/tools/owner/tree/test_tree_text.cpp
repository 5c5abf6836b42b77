// The tree command's texts: the report's rows, the failure lines, the
// resident's log lines read for a reason, progress and summary, paths.
#include "tools/owner/tree/TreeText.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;

TEST(TreeText, ReportRowsAndFailureLines) {
    const std::pair<std::string, std::string> fields[] = {
        {"", ""}, {"C:\\보관\\a.doc", "C:\\보관\\a.doc"}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""}, {" lead", "\" lead\""}, {"trail ", "\"trail \""},
    };
    for (const auto& [in, out] : fields) EXPECT_EQ(CsvField(in), out) << in;
    EXPECT_EQ(CsvHeader(), "source,destination,outcome,reason,bytes,ms,resident\r\n");
    TRow row{L"C:\\원본\\a, b.doc", L"D:\\결과\\a, b.doc", TOutcome::Failed, "", L"", 12, 34, 5678};
    Because(row, "extract-failed");
    row.Reason += L" | 파수DRM 복호화 실패, Path=x, Error=1002";
    EXPECT_EQ(CsvRow(row), "\"C:\\원본\\a, b.doc\",\"D:\\결과\\a, b.doc\",failed,"
                           "\"extract-failed | 파수DRM 복호화 실패, Path=x, Error=1002\",12,34,5678\r\n");
    EXPECT_EQ(FailureLine(row), "failed extract-failed: C:\\원본\\a, b.doc");
    Because(row, "exists");
    EXPECT_EQ(row.Reason, L"exists");
    Because(row, "unlisted", L"Access is denied. (error 5)");
    EXPECT_EQ(row.Reason, L"unlisted: Access is denied. (error 5)");
    for (const TOutcome o : {TOutcome::Skipped, TOutcome::Link, TOutcome::Excluded, TOutcome::ToDo}) {
        row.Outcome = o;
        row.Reason.clear();
        row.Resident = 0;
        EXPECT_EQ(CsvRow(row), "\"C:\\원본\\a, b.doc\",\"D:\\결과\\a, b.doc\"," + std::string(OutcomeName(o)) + ",,12,34,\r\n");
    }
    EXPECT_EQ(OutcomeName(TOutcome::ToDo), "to-do");
    EXPECT_EQ(ParseOutcome("link"), TOutcome::Link);
}

// Only for a Dvardek whose answers do not say why. The line that says "not
// protected" names the source, so a name can imitate it: only the line for
// the very source sent counts.
TEST(TreeText, TheResidentsLogLines) {
    const std::wstring source = L"C:\\in\\a.doc";
    const std::wstring misleading = L"C:\\in\\파수DRM 파일이 아닙니다. Path=x, Type=0";
    const struct {
        std::string log;
        std::wstring source;
        bool plain;
    } cases[] = {
        {"[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=C:\\in\\a.doc, Type=0\r\n", source, true},
        {"[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=C:\\in\\a.doc, Type=-2\r\n", source, false},
        {"[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=C:\\in\\b.doc, Type=0\r\n", source, false},
        {"[2026-12-16 10:00:01] 파수DRM 복호화 실패, Path=C:\\in\\a.doc, Error=1002\r\n", source, false},
        {"", source, false},
        // A protected document whose header cannot be read, named like the line.
        {"[2026-12-16 10:00:00] 파일 헤더 정보를 가져올 수 없습니다. Path=" + WideToUtf8(misleading) + "\r\n", misleading,
         false},
        {"[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=" + WideToUtf8(misleading) + ", Type=-2\r\n", misleading,
         false},
        {"[2026-12-16 10:00:00] 파수DRM 파일이 아닙니다. Path=" + WideToUtf8(misleading) + ", Type=0\r\n", misleading,
         true},
    };
    for (const auto& c : cases) EXPECT_EQ(SaysPlainFile(c.log, c.source), c.plain) << c.log;
    const std::string a = "[2026-12-16 10:00:00] 첫째 줄\r\n", b = "[2026-12-16 10:00:01] 둘째, 줄\r\n";
    EXPECT_EQ(ReasonFromLog(a + b), L"첫째 줄 | 둘째, 줄");
    EXPECT_EQ(ReasonFromLog(""), L"");
}

TEST(TreeText, ProgressCountsServedFilesOnly) {
    TCounts c;
    c.Outcomes[static_cast<int>(TOutcome::Decrypted)] = 90;
    c.Outcomes[static_cast<int>(TOutcome::Copied)] = 5;
    c.Outcomes[static_cast<int>(TOutcome::Failed)] = 2;
    c.Outcomes[static_cast<int>(TOutcome::Skipped)] = 3;
    c.Outcomes[static_cast<int>(TOutcome::Excluded)] = 4;
    c.Outcomes[static_cast<int>(TOutcome::Link)] = 1;
    c.Bytes = 20'000'000;
    c.Served = 50;  // half of the finished ones went to a resident in this run
    c.ServedBytes = 10'000'000;
    EXPECT_EQ(ProgressLine(c, 0, false, 10),
              "100/? files (decrypted 90, copied 5, failed 2, skipped 3; excluded 4, links 1), 1.0 MB/s, 5.0 docs/s");
    EXPECT_EQ(ProgressLine(c, 400, true, 10),
              "100/400 files (decrypted 90, copied 5, failed 2, skipped 3; excluded 4, links 1), 1.0 MB/s, 5.0 docs/s, "
              "1:00 left");
    EXPECT_EQ(ProgressLine(TCounts{}, 5, true, 0),
              "0/5 files (decrypted 0, copied 0, failed 0, skipped 0; excluded 0, links 0), 0.0 MB/s, 0.0 docs/s");
    EXPECT_EQ(SummaryText(c, 10), "decrypted=90 copied=5 failed=2 skipped=3 files=100 excluded=4 links=1 "
                                  "bytes=20000000 time=0:10 docs/s=5.0");
    TCounts dry;
    dry.Outcomes[static_cast<int>(TOutcome::ToDo)] = 7;
    EXPECT_EQ(SummaryText(dry, 1), "decrypted=0 copied=0 failed=0 skipped=0 to-do=7 files=7 excluded=0 links=0 bytes=0 "
                                   "time=0:01 docs/s=0.0");
    EXPECT_EQ(Duration(0), "0:00");
    EXPECT_EQ(Duration(65), "1:05");
    EXPECT_EQ(Duration(7384), "2:03:04");
}

TEST(TreeText, Paths) {
    EXPECT_EQ(JoinPath(L"C:\\to", L"a\\b.doc"), L"C:\\to\\a\\b.doc");
    EXPECT_EQ(JoinPath(L"C:\\to\\", L"a\\b.doc"), L"C:\\to\\a\\b.doc");
    EXPECT_EQ(JoinPath(L"", L"b.doc"), L"b.doc");
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool overlap;
    } cases[] = {
        {L"C:\\data", L"C:\\data\\out", true}, {L"C:\\Data\\", L"c:\\data", true}, {L"C:\\data\\out", L"C:\\data", true},
        {L"C:\\data", L"C:\\data2", false},    {L"C:\\원본", L"C:\\결과", false},   {L"C:/data/x", L"C:\\data", true},
    };
    for (const auto& c : cases) EXPECT_EQ(FoldersOverlap(c.a, c.b), c.overlap) << WideToUtf8(c.a) << " " << WideToUtf8(c.b);
    EXPECT_TRUE(SameFolder(L"C:\\Data", L"c:\\data\\"));
    EXPECT_FALSE(SameFolder(L"C:\\data", L"C:\\data\\x"));
}

}  // namespace
