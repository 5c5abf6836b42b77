// The tree command's rules as plain functions, without a Dvardek or a file:
// names as Win32 and the file system read them (many of which Wine cannot
// make), shards, the journal's lines and resume decisions, the report's rows,
// the resident's log lines, progress and summary, and the command line.
#include "tests/kit/TestKit.h"

#include "tools/owner/OwnerArgs.h"
#include "tools/owner/tree/TreeFeed.h"
#include "tools/owner/tree/TreeJournalText.h"
#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreeText.h"

#include "support/Norva.Strings.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using namespace owner::tree;

TEST(TreeNames, NamesTheFileSystemTakesForOne) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"Report.DOC", L"report.doc", true},          // letter case
        {L"a.doc", L"a.doc.", true},                   // a trailing dot Win32 drops
        {L"a.doc", L"a.doc . .", true},                // dots and spaces, mixed
        {L"계약서.doc", L"계약서.DOC", true},          // Hangul has no case; the extension has
        {L"ÉTÉ.txt", L"été.txt", true},                // accented Latin folds too
        {L"Straße", L"STRASSE", false},                // one unit for one: ß is not SS
        {L"a b.doc", L"a  b.doc", false},              // inner blanks count
        {L".profile", L"profile", false},              // a leading dot counts
        {L"\u1100\u1161.doc", L"\uAC00.doc", false},  // decomposed and composed Hangul are two names
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldName(c.a) == FoldName(c.b), c.same) << WideToUtf8(c.a) << " / " << WideToUtf8(c.b);
    EXPECT_EQ(FoldPath(L"Dir.\\Sub \\File.Txt"), L"DIR\\SUB\\FILE.TXT");
    EXPECT_EQ(PathHash(L"Dir\\file.txt"), PathHash(L"DIR.\\FILE.TXT "));
    EXPECT_NE(PathHash(L"Dir\\file.txt"), PathHash(L"Dir\\file2.txt"));
}

TEST(TreeNames, NamesNoWin32PathCanGiveDvardek) {
    const struct {
        const wchar_t* name;
        bool root;
        const char* rule;  // nullptr: served as it is
    } cases[] = {
        {L"plain.doc", false, nullptr},
        {L"a.", false, "trailing-dot-or-space"},
        {L"a ", false, "trailing-dot-or-space"},
        {L"a.doc.", false, "trailing-dot-or-space"},
        {L".hidden", false, nullptr},
        {L"CON", false, "device-name"},
        {L"nul.txt", false, "device-name"},
        {L"Com1.tar.gz", false, "device-name"},
        {L"LPT9", false, "device-name"},
        {L"COM\u00B9.log", false, "device-name"},
        {L"AUX .txt", false, "device-name"},
        {L"conout$", false, "device-name"},
        {L"CONSOLE.txt", false, nullptr},
        {L"COM10", false, nullptr},
        {L"LPT", false, nullptr},
        {L"xCON", false, nullptr},
        {L"dvardek-tree.journal", true, "reserved"},
        {L"DVARDEK-TREE.shard-0-of-3.journal", true, "reserved"},
        {L"dvardek-tree.parts", true, "reserved"},
        {L"Dvardek-Tree.journal.", true, "reserved"},
        {L"dvardek-tree.journal", false, nullptr},  // the tool's names live at the root only
        {L"my-dvardek-tree.txt", true, nullptr},
    };
    for (const auto& c : cases) {
        const auto rule = NameRuleOf(c.name, c.root);
        EXPECT_EQ(rule ? std::string(rule->Name) : std::string("-"), c.rule ? std::string(c.rule) : std::string("-"))
            << WideToUtf8(c.name);
    }
}

TEST(TreeNames, ExcludePatterns) {
    const struct {
        const wchar_t* name;
        const wchar_t* pattern;
        bool match;
    } cases[] = {
        {L"Thumbs.db", L"Thumbs.db", true},    {L"thumbs.DB", L"Thumbs.db", true},
        {L"~$보고서.docx", L"~$*", true},      {L"보고서~$.docx", L"~$*", false},
        {L"desktop.ini", L"*.ini", true},      {L"a.ini.bak", L"*.ini", false},
        {L"a.doc", L"?.doc", true},            {L"ab.doc", L"?.doc", false},
        {L"abc", L"a*b*c", true},              {L"abxbyc", L"a*b*c", true},
        {L"abcd", L"a*b*c", false},            {L"", L"*", true},
        {L"x", L"", false},                    {L"임시 폴더", L"임시*", true},
        // A "*" of the pattern stays a wildcard where the name holds one
        // (a name that no Win32 call makes, but a file system may hold).
        {L"*x", L"*", true},                   {L"*.doc", L"*c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << WideToUtf8(c.name) << " ~ " << WideToUtf8(c.pattern);
    EXPECT_TRUE(IsExcluded(L"Thumbs.db", {L"~$*", L"thumbs.db"}));
    EXPECT_FALSE(IsExcluded(L"a.doc", {L"~$*", L"thumbs.db"}));
    EXPECT_FALSE(IsExcluded(L"a.doc", {}));
}

TEST(TreeNames, OnlySymbolicLinksAndJunctionsAreLinks) {
    constexpr DWORD kDedup = 0x80000013, kWof = 0x80000017, kCloud = 0x9000001A, kCloudFolder = 0x9000701A,
                    kWsl = 0xA000001D, kHsm = 0xC0000004;
    const struct {
        DWORD attributes;
        DWORD tag;
        TEntryNature nature;
        const char* what;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, 0, TEntryNature::File, "plain file"},
        {FILE_ATTRIBUTE_DIRECTORY, 0, TEntryNature::Folder, "plain folder"},
        {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, TEntryNature::Link, "file symbolic link"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK, TEntryNature::Link,
         "folder symbolic link"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, TEntryNature::Link,
         "junction"},
        {FILE_ATTRIBUTE_REPARSE_POINT, kWsl, TEntryNature::Link, "WSL symbolic link"},
        {FILE_ATTRIBUTE_REPARSE_POINT, kDedup, TEntryNature::File, "deduplicated file"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SPARSE_FILE, kWof, TEntryNature::File, "compact /exe file"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE, kCloud, TEntryNature::File, "cloud placeholder"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kCloudFolder, TEntryNature::Folder,
         "cloud placeholder folder"},
        {FILE_ATTRIBUTE_REPARSE_POINT, kHsm, TEntryNature::File, "HSM file"},
        // Without the reparse attribute the field means nothing.
        {FILE_ATTRIBUTE_NORMAL, IO_REPARSE_TAG_SYMLINK, TEntryNature::File, "stale tag"},
    };
    for (const auto& c : cases) EXPECT_EQ(NatureOf(c.attributes, c.tag), c.nature) << c.what;
}

TEST(TreeNames, PathForms) {
    const std::pair<const wchar_t*, const wchar_t*> extended[] = {
        {L"C:\\보관\\a.doc", L"\\\\?\\C:\\보관\\a.doc"},
        {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
        {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
        {L"\\\\?\\UNC\\s\\h\\x", L"\\\\?\\UNC\\s\\h\\x"},
    };
    for (const auto& [ordinary, full] : extended) {
        EXPECT_EQ(ExtendedPath(ordinary), full);
        EXPECT_EQ(OrdinaryPath(full), OrdinaryPath(ordinary)) << WideToUtf8(ordinary);
    }
    EXPECT_EQ(OrdinaryPath(L"\\\\?\\UNC\\server\\share\\a"), L"\\\\server\\share\\a");
    EXPECT_EQ(OrdinaryPath(L"D:\\a"), L"D:\\a");
    EXPECT_NE(SystemText(ERROR_ACCESS_DENIED).find(L"(error 5)"), std::wstring::npos);
}

TEST(TreeShards, EveryPathInExactlyOneShardAndVariantsTogether) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < 600; ++i) paths.push_back(L"폴더 " + std::to_wstring(i % 17) + L"\\문서 " + std::to_wstring(i) + L".doc");
    for (const unsigned n : {1u, 2u, 3u, 7u}) {
        std::map<unsigned, int> sizes;
        for (const auto& p : paths) {
            const unsigned k = ShardOf(p, n);
            ASSERT_LT(k, n);
            ++sizes[k];
        }
        for (unsigned k = 0; k < n; ++k) EXPECT_GT(sizes[k], static_cast<int>(paths.size() / n / 2)) << k << "/" << n;
    }
    // Names the collision check takes for one land in one shard, so the
    // shard that owns them sees both.
    EXPECT_EQ(ShardOf(L"A\\Report.doc", 3), ShardOf(L"a\\report.DOC.", 3));
    // Stable across machines and runs: the value is part of the contract of --shard.
    EXPECT_EQ(PathHash(L""), 14695981039346656037ull);
    EXPECT_EQ(ShardOf(L"a", 1), 0u);
    unsigned k = 9, n = 9;
    const struct {
        const char* text;
        bool ok;
        unsigned k, n;
    } shards[] = {{"0/3", true, 0, 3}, {"2/3", true, 2, 3}, {"0/1", true, 0, 1}, {"3/3", false, 0, 0},
                  {"1/0", false, 0, 0}, {"-1/3", false, 0, 0}, {"01/3", false, 0, 0}, {"1/3/4", false, 0, 0},
                  {"a/b", false, 0, 0}, {"3", false, 0, 0}, {"", false, 0, 0}, {"1/99999", false, 0, 0}};
    for (const auto& s : shards) {
        EXPECT_EQ(owner::ParseShard(s.text, k, n), s.ok) << s.text;
        if (s.ok) {
            EXPECT_EQ(std::make_pair(k, n), std::make_pair(s.k, s.n)) << s.text;
        }
    }
}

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

TEST(TreeArgs, ReadsTheTreeCommand) {
    const auto cmd = owner::ParseOwnerArgs(
        {L"tree", L"--exe", L"D.exe", L"--from", L"C:\\원본", L"--to", L"D:\\결과", L"--jobs", L"3", L"--report", L"r.csv",
         L"--timeout-ms", L"5000", L"--quiet", L"--fsdir", L"F", L"--overwrite", L"--exclude", L"Thumbs.db", L"--exclude",
         L"~$*", L"--dry-run", L"--shard", L"1/3", L"--no-count", L"--report-append"});
    EXPECT_EQ(cmd.Mode, owner::TOwnerMode::Tree);
    EXPECT_EQ(cmd.From, L"C:\\원본");
    EXPECT_EQ(cmd.To, L"D:\\결과");
    EXPECT_EQ(cmd.Jobs, 3);
    EXPECT_EQ(cmd.ReportPath, L"r.csv");
    EXPECT_EQ(cmd.RequestTimeoutMs, 5000u);
    EXPECT_TRUE(cmd.Quiet && cmd.Overwrite && cmd.DryRun && cmd.NoCount && cmd.ReportAppend);
    EXPECT_EQ(cmd.FsDir, L"F");
    EXPECT_EQ(cmd.Excludes, (std::vector<std::wstring>{L"Thumbs.db", L"~$*"}));
    EXPECT_EQ(std::make_pair(cmd.ShardIndex, cmd.ShardCount), std::make_pair(1u, 3u));
    const auto defaults = owner::ParseOwnerArgs({L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b"});
    EXPECT_EQ(defaults.RequestTimeoutMs, 120000u);
    EXPECT_GE(defaults.Jobs, 1);
    EXPECT_TRUE(defaults.ReportPath.empty() && defaults.Excludes.empty());
    EXPECT_FALSE(defaults.Overwrite || defaults.DryRun || defaults.NoCount || defaults.ReportAppend);
    EXPECT_EQ(std::make_pair(defaults.ShardIndex, defaults.ShardCount), std::make_pair(0u, 1u));

    const std::vector<std::wstring> base{L"tree", L"--exe", L"D", L"--from", L"a", L"--to", L"b"};
    const struct {
        std::vector<std::wstring> extra;
        const char* says;  // in the message
    } bad[] = {
        {{L"--jobs", L"0"}, "--jobs"},
        {{L"--jobs", L"65"}, "--jobs"},
        {{L"--jobs", L"two"}, "--jobs"},
        {{L"--report", L""}, "--report"},
        {{L"--enc", L"x"}, "unknown option --enc"},
        {{L"--trace", L"x"}, "unknown option --trace"},
        {{L"--jbos", L"2"}, "did you mean --jobs?"},
        {{L"--dryrun"}, "did you mean --dry-run?"},
        {{L"--exclud", L"x"}, "did you mean --exclude?"},
        {{L"--shard", L"3/3"}, "K/N"},
        {{L"--shard", L"1"}, "K/N"},
        {{L"--timeout-ms", L"-5"}, "--timeout-ms"},
        {{L"--timeout-ms", L"010"}, "whole number"},
        {{L"--exclude"}, "--exclude"},
    };
    for (const auto& c : bad) {
        std::vector<std::wstring> args = base;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        try {
            (void)owner::ParseOwnerArgs(args);
            ADD_FAILURE() << "accepted " << WideToUtf8(c.extra[0]);
        } catch (const owner::TUsageError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(e.Usage().find("Usage: dvardek-owner tree"), std::string::npos) << "the tree command's usage";
        }
    }
    for (const auto& args : std::vector<std::vector<std::wstring>>{{L"tree", L"--exe", L"D", L"--from", L"a"},
                                                                   {L"tree", L"--from", L"a", L"--to", L"b"}})
        EXPECT_THROW((void)owner::ParseOwnerArgs(args), owner::TUsageError);
}

TEST(TreeArgs, HelpForEachCommand) {
    for (const wchar_t* command : {L"oneshot", L"cmdline", L"resident", L"tree"}) {
        const auto cmd = owner::ParseOwnerArgs({command, L"--help"});
        EXPECT_NE(cmd.Help.find("Usage: dvardek-owner " + WideToUtf8(command)), std::string::npos) << cmd.Help;
        EXPECT_NE(cmd.Help.find("--exe"), std::string::npos);
    }
    const auto tree = owner::ParseOwnerArgs({L"tree", L"-h"});
    for (const char* option : {"--from", "--to", "--jobs", "--exclude", "--dry-run", "--shard", "--no-count",
                               "--report-append"})
        EXPECT_NE(tree.Help.find(option), std::string::npos) << option;
    const auto all = owner::ParseOwnerArgs({L"--help"});
    for (const char* command : {"oneshot", "cmdline", "resident", "tree"})
        EXPECT_NE(all.Help.find(command), std::string::npos) << command;
}

}  // namespace
