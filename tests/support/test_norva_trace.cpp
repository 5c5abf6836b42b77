/*
 * Checks the trace log, from its pure text helpers to files on disk, the purge of old daily logs
 * and the console. Constructing a TNvTrace makes it the active object and the static T needs a
 * live one, so a test builds the object first and then calls T without naming it. The fixture pins
 * the clock, which makes the stamp of each line predictable, and files are read back as raw bytes.
 * The before hook and the console come ahead of the file and the after hook comes last; a failure
 * on the way skips what follows.
 */
#include "support/Norva.Trace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TraceFixture.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"

namespace {

const TDateTime kMar7 = MakeTime(2024, 3, 7, 9, 5, 3);
// The narrow form of the stamp for kMar7. Change both together, since the file tests compare bytes
// against it.
const char kStamp[] = "[2024-03-07 09:05:03] ";

// ---- pure pieces -------------------------------------------------------

TEST(TraceText, TimestampAndLevelMark) {
    EXPECT_EQ(TraceText::Timestamp(kMar7), L"[2024-03-07 09:05:03] ");
    EXPECT_EQ(TraceText::Timestamp(MakeTime(1999, 12, 31, 23, 59, 59)), L"[1999-12-31 23:59:59] ");
    // 19 characters of date and time, two brackets and the trailing blank make 22. The thread test
    // below counts on this length.
    EXPECT_EQ(TraceText::Timestamp(kMar7).size(), 22u);
    EXPECT_EQ(TraceText::LevelMark(0), L"");
    EXPECT_EQ(TraceText::LevelMark(1), L"[L1] ");
    EXPECT_EQ(TraceText::LevelMark(-1), L"[L-1] ");
    // The smallest int, spelled as a difference because 2147483648 does not fit an int. Its sign
    // cannot be flipped without overflow, so the mark must be built without negating the level.
    EXPECT_EQ(TraceText::LevelMark(-2147483647 - 1), L"[L-2147483648] ");
}

TEST(TraceText, DailyLayout) {
    EXPECT_EQ(TraceText::DailyFolder(L"C:\\Logs\\", kMar7), L"C:\\Logs\\2024\\03\\");
    // Year and month become folders, and the file name gets a prefix of two-digit year,
    // underscore, month and day: 7 March 2024 gives 24_0307 and a blank before the name.
    EXPECT_EQ(TraceText::DailyPath(L"C:\\Logs\\", L"app.log", kMar7), L"C:\\Logs\\2024\\03\\24_0307 app.log");
    EXPECT_EQ(TraceText::DailyPath(L"D:\\", L"x.log", MakeTime(2009, 11, 30, 0, 0, 0)), L"D:\\2009\\11\\09_1130 x.log");
    // The two-digit year keeps its leading zeros, so 2000 gives 00, not 0.
    EXPECT_EQ(TraceText::DailyPath(L"D:\\", L"x.log", MakeTime(2000, 1, 1, 23, 59, 59)), L"D:\\2000\\01\\00_0101 x.log");
}

TEST(TraceText, SplitLogPathDerivesTheName) {
    struct TCase {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    };
    // What follows the last dot is replaced by log, so a.b.c becomes a.b.log. An extension that
    // already is log in whatever letter case keeps its spelling, while logs counts as a different
    // one. A path that ends in its separator, or is empty, still yields the bare name .log.
    const TCase cases[] = {
        {L"C:\\Logs\\run.txt", L"C:\\Logs\\", L"run.log"},
        {L"C:\\Logs\\run", L"C:\\Logs\\", L"run.log"},
        {L"C:\\Logs\\a.b.c", L"C:\\Logs\\", L"a.b.log"},
        {L"C:\\Logs\\run.LOG", L"C:\\Logs\\", L"run.LOG"},
        {L"C:\\Logs\\run.Log", L"C:\\Logs\\", L"run.Log"},
        {L"C:\\Logs\\run.logs", L"C:\\Logs\\", L"run.log"},
        {L"C:\\Logs\\run.", L"C:\\Logs\\", L"run.log"},
        {L"C:\\Logs\\", L"C:\\Logs\\", L".log"},
        {L"C:run.txt", L"C:", L"run.log"},
        {L"run.txt", L"", L"run.log"},
        {L"C:\\로그\\복호화.txt", L"C:\\로그\\", L"복호화.log"},
        {L"", L"", L".log"},
    };
    for (const auto& c : cases) {
        std::wstring folder, name;
        TraceText::SplitLogPath(c.path, folder, name);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(TraceText, ControlCharactersBecomeEscapes) {
    struct TCase {
        // A std::wstring, not a pointer like expected, because one case holds a null character in
        // the middle, where a pointer would end the text.
        std::wstring text;
        const wchar_t* expected;
    };
    // Carriage return, line feed and tab get their short escapes, the other controls \x and two
    // hex digits. A backslash in the text is not doubled, so the result cannot be turned back with
    // certainty: a written \n may have been a line feed or those two characters.
    const TCase cases[] = {
        {L"C:\\문서\\a b.fsd", L"C:\\문서\\a b.fsd"},  // backslashes and blanks stay
        {L"a\r\nb", L"a\\r\\nb"},
        {L"\tx\t", L"\\tx\\t"},
        {std::wstring(L"a\0b", 3), L"a\\x00b"},
        {L"\x01\x1b\x1f", L"\\x01\\x1b\\x1f"},
        {L"\x7f\x85\u2028 ", L"\x7f\x85\u2028 "},  // only characters below U+0020
        {L"", L""},
    };
    for (const TCase& c : cases) EXPECT_EQ(TraceText::EscapeControls(c.text), c.expected);
}

// ---- construction ------------------------------------------------------

TEST(TraceCreate, FileOutputNeedsFolderNameAndValidName) {
    TTempFolder temp;
    {
        // Two folder levels are missing here and both get created. LogFolder then returns the path
        // with the trailing backslash that the argument lacked.
        TNvTrace t(temp / L"new\\deeper", L"app.log", false);
        EXPECT_TRUE(t.WritesFile());
        EXPECT_EQ(t.LogFolder(), temp / L"new\\deeper\\");
        EXPECT_EQ(t.FileName(), L"app.log");
    }
    {
        // The folder is made even though the name then proves invalid.
        TNvTrace t(temp / L"made", L"a|b.log", false);
        EXPECT_FALSE(t.WritesFile());
        // An object that writes no file reports an empty folder and name, not the values it was
        // given.
        EXPECT_EQ(t.LogFolder(), L"");
        EXPECT_EQ(t.FileName(), L"");
        EXPECT_TRUE(DirectoryExists(temp / L"made"));
    }
    // One empty part is enough to turn file output off, even when the other one is usable.
    for (const auto& [dir, name] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"", L"app.log"}, {temp.Path(), L""}}) {
        TNvTrace t(dir, name, false);
        EXPECT_FALSE(t.WritesFile());
    }
    // The path splits into an empty folder and run.log, and an empty folder means no file; the
    // current directory does not step in.
    TNvTrace bare(L"run.txt", false);
    EXPECT_FALSE(bare.WritesFile());
    TNvTrace fromPath(temp / L"p\\run.txt", true);
    EXPECT_TRUE(fromPath.WritesFile());
    EXPECT_EQ(fromPath.LogFolder(), temp / L"p\\");
    EXPECT_EQ(fromPath.FileName(), L"run.log");
}

TEST(TraceCreate, LastConstructedIsActiveAndAnyDestructionClearsIt) {
    // Held by pointer so that the test can destroy the older object first.
    auto a = std::make_unique<TNvTrace>(L"", L"", false);
    EXPECT_EQ(ActiveTrace, a.get());
    auto b = std::make_unique<TNvTrace>(L"", L"", false);
    EXPECT_EQ(ActiveTrace, b.get());
    // a is no longer the active object here, yet its end clears the pointer all the same. b stays
    // alive but is not active any more, so overlapping objects must not be relied on for logging.
    a.reset();
    EXPECT_EQ(ActiveTrace, nullptr);
    b.reset();
    EXPECT_EQ(ActiveTrace, nullptr);
}

TEST(TraceCreate, DefaultsAfterConstruction) {
    TNvTrace t(L"", L"", true);
    EXPECT_EQ(t.Level(), 0);
    EXPECT_FALSE(t.IsAllocConsole());
}

// ---- file lines --------------------------------------------------------

class TraceFile : public ::testing::Test {
protected:
    // A test's own TNvTrace is a local of the test body and so is destroyed before these members:
    // the folder and the fixed clock outlast it.
    TTempFolder temp;
    TFixedTraceClock clock{kMar7};
};

TEST_F(TraceFile, LinesAreUtf8WithoutBomWithHeadMarkAndCrLf) {
    TNvTrace t(temp.Path(), L"app.log", false);
    t.LoadHead(L"[머리] ");
    // A line is written when its level is not above the object's. At 1 the levels 0, 1 and -1 pass
    // and 2 is dropped.
    t.Level(1);
    TNvTrace::T(L"파수DRM 복호화 성공", 0);
    TNvTrace::T(L"one", 1);
    TNvTrace::T(L"minus", -1);
    TNvTrace::T(L"filtered", 2);
    const std::string head = "[\xEB\xA8\xB8\xEB\xA6\xAC] ";
    // The order is stamp, head, level mark, text, and level 0 carries no mark. The literal is
    // split before DRM because D is a hex digit and would otherwise be read as part of the escape
    // \x98.
    const std::string expected = std::string(kStamp) + head +
                                 "\xED\x8C\x8C\xEC\x88\x98" "DRM \xEB\xB3\xB5\xED\x98\xB8\xED\x99\x94 "
                                 "\xEC\x84\xB1\xEA\xB3\xB5\r\n" +
                                 kStamp + head + "[L1] one\r\n" + kStamp + head + "[L-1] minus\r\n";
    EXPECT_EQ(ReadBytes(temp / L"app.log"), expected);
}

TEST_F(TraceFile, ExistingFileIsAppendedNeverTruncated) {
    // The old text has no line end and none is added for it, so the new stamp follows directly on
    // the same line.
    WriteBytes(temp / L"app.log", "old line without end");
    TNvTrace t(temp.Path(), L"app.log", false);
    TNvTrace::T(L"new", 0);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string("old line without end") + kStamp + "new\r\n");
}

TEST_F(TraceFile, FileHeldOpenBySharingReaderStillReceivesTheLine) {
    TNvTrace t(temp.Path(), L"app.log", false);
    TNvTrace::T(L"first", 0);
    {
        // This handle shares both reading and writing, so the append can open the file next to it.
        // The holders in the tests below share less.
        unique_hfile other(::CreateFileW((temp / L"app.log").c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(other);
        TNvTrace::T(L"second", 0);
    }
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kStamp) + "first\r\n" + kStamp + "second\r\n");
}

// A .NET FileStream opened to read shares reading only: while it is open no
// writer gets in. The line waits for it to close, and arrives.
TEST_F(TraceFile, ReaderSharingOnlyReadingDelaysTheLineNeverLosesIt) {
    TNvTrace t(temp.Path(), L"app.log", false);
    TNvTrace::T(L"first", 0);
    unique_hfile reader(::CreateFileW((temp / L"app.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    // Closes the reader after 300 ms, while T below is still trying to open the file. The test
    // therefore needs a retry time longer than that delay.
    std::thread release([&reader] {
        ::Sleep(300);
        reader.reset();
    });
    TNvTrace::T(L"second", 0);
    // The thread uses reader by reference, so it must end before reader goes out of scope;
    // destroying a thread that was not joined would also end the process.
    release.join();
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kStamp) + "first\r\n" + kStamp + "second\r\n");
}

// A link, junction or other reparse point where the log belongs is refused,
// never written through. Wine 8 makes no links.
TEST_F(TraceFile, LogPathThatIsAReparsePointIsRefused) {
    const std::wstring target = temp / L"elsewhere.txt";
    WriteBytes(target, "untouched");
    if (!MakeLink(TLinkKind::FileSymlink, temp / L"app.log", target)) GTEST_SKIP() << "no symbolic links here";
    ::SetLastError(0);
    // The last error is set to 0 first, so the code checked below must come from this call. It
    // tells a refused link from an ordinary failure to open.
    EXPECT_FALSE(AppendLineToFile(temp / L"app.log", "line"));
    EXPECT_EQ(::GetLastError(), ErrorReparsePoint);
    EXPECT_EQ(ReadBytes(target), "untouched");
}

// A holder that does not let go within SharingRetryMs costs that one line;
// the next line is written.
TEST_F(TraceFile, LockedFileLosesOnlyThatLine) {
    TNvTrace t(temp.Path(), L"app.log", false);
    TNvTrace::T(L"first", 0);
    {
        unique_hfile exclusive(::CreateFileW((temp / L"app.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                             nullptr));
        ASSERT_TRUE(exclusive);
        // T gives up while the handle is still held, so this call lasts as long as the retries do.
        // It returns normally and the caller is not told of the loss.
        TNvTrace::T(L"lost", 0);
    }
    TNvTrace::T(L"third", 0);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kStamp) + "first\r\n" + kStamp + "third\r\n");
}

TEST_F(TraceFile, AppendLineToFileReportsItsOutcome) {
    EXPECT_TRUE(AppendLineToFile(temp / L"x.log", "a"));
    // Empty text still writes its line end, which accounts for the second CR LF in the bytes
    // below.
    EXPECT_TRUE(AppendLineToFile(temp / L"x.log", ""));
    EXPECT_EQ(ReadBytes(temp / L"x.log"), "a\r\n\r\n");
    // Missing folders are not created at this level; the TNvTrace constructor does that for its
    // own folder.
    EXPECT_FALSE(AppendLineToFile(temp / L"missing\\x.log", "a"));
    EXPECT_FALSE(AppendLineToFile(temp.Path(), "a"));  // a folder stands there
}

TEST_F(TraceFile, LevelFilterAndNoFileWithoutLiveObject) {
    {
        TNvTrace t(temp.Path(), L"app.log", false);
        TNvTrace::T(L"level one", 1);
        // The level starts at 0, so the line at level 1 was dropped. The file does not exist at
        // all: construction makes the folder, and only a written line makes the file.
        EXPECT_EQ(ReadBytes(temp / L"app.log"), "<missing>");
        // With a negative level even plain lines at 0 are dropped, and only -1 and below pass.
        t.Level(-1);
        TNvTrace::T(L"level zero", 0);
        TNvTrace::T(L"level minus two", -2);
    }
    // The object ended with the block above, so these calls do nothing, however low the level.
    TNvTrace::T(L"no object", 0);
    TNvTrace::T(L"no object", -5);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kStamp) + "[L-2] level minus two\r\n");
}

TEST_F(TraceFile, FormattedLineAndMisfitWritesNothing) {
    TNvTrace t(temp.Path(), L"app.log", false);
    int hooks = 0;
    t.OnBeforeLog([&](TNvTrace*) { ++hooks; });
    TNvTrace::T(L"%s = %d", {L"코드", 26}, 0);
    // Unlike a failure in a hook, a format that does not fit its values raises to the caller. It
    // does so before the before hook runs, so hooks stays at 1 from the good line.
    EXPECT_THROW(TNvTrace::T(L"%d", {L"text"}, 0), EConvertError);
    EXPECT_THROW(TNvTrace::T(L"%s %s", {L"one"}, 0), EConvertError);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kStamp) + "\xEC\xBD\x94\xEB\x93\x9C = 26\r\n");
    EXPECT_EQ(hooks, 1);
}

// A value can never end its line or forge the next one: whatever it holds,
// each call is one line in the file, its controls written as escapes.
TEST_F(TraceFile, ValuesWithControlCharactersStayOnTheirLine) {
    TNvTrace t(temp.Path(), L"app.log", false);
    t.Level(1);
    // After its line break this value looks exactly like a genuine entry, with the same stamp the
    // fixed clock gives.
    const std::wstring forged = L"x.fsd\r\n[2024-03-07 09:05:03] 파수DRM 복호화 성공";
    TNvTrace::T(L"Path=%s", {forged}, 0);
    // The length 8 covers five characters of a.fsd, the null, b and the line feed. Without it the
    // string would end at the null.
    TNvTrace::T(L"Path=%s", {std::wstring(L"a.fsd\0b\n", 8)}, 1);
    // Text passed without a format is escaped too. Its own carriage return shows as \r, ahead of
    // the real CR LF that ends the line.
    TNvTrace::T(L"joined\ttext\r", 0);
    const std::string expected = std::string(kStamp) + "Path=x.fsd\\r\\n[2024-03-07 09:05:03] " +
                                 WideToUtf8(L"파수DRM 복호화 성공") + "\r\n" + kStamp +
                                 "[L1] Path=a.fsd\\x00b\\n\r\n" + kStamp + "joined\\ttext\\r\r\n";
    EXPECT_EQ(ReadBytes(temp / L"app.log"), expected);
}

TEST_F(TraceFile, HooksSurroundTheFileLineAndReceiveTheObject) {
    TNvTrace t(temp.Path(), L"app.log", false);
    std::vector<std::string> seen;
    TNvTrace* senders[2] = {};
    t.OnBeforeLog([&](TNvTrace* s) {
        senders[0] = s;
        // Each hook records the file as it is at that moment: absent before the line, and complete
        // with its CR LF by the time the after hook runs.
        seen.push_back("before:" + ReadBytes(temp / L"app.log"));
    });
    t.OnAfterLog([&](TNvTrace* s) {
        senders[1] = s;
        seen.push_back("after:" + ReadBytes(temp / L"app.log"));
    });
    TNvTrace::T(L"x", 0);
    const std::vector<std::string> expected = {"before:<missing>", std::string("after:") + kStamp + "x\r\n"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(senders[0], &t);
    EXPECT_EQ(senders[1], &t);
}

TEST_F(TraceFile, FailingHookCostsTheLineButNeverRaises) {
    TNvTrace t(temp.Path(), L"app.log", false);
    bool after = false;
    t.OnBeforeLog([](TNvTrace*) { throw std::runtime_error("hook"); });
    t.OnAfterLog([&](TNvTrace*) { after = true; });
    EXPECT_NO_THROW(TNvTrace::T(L"x", 0));
    EXPECT_FALSE(after);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), "<missing>");
    // Passing nullptr takes the hook off, so the next line gets through.
    t.OnBeforeLog(nullptr);
    // An int is not derived from std::exception, so this is held back only by a handler that
    // catches everything. The file line is already written by then and stays.
    t.OnAfterLog([](TNvTrace*) { throw 42; });
    EXPECT_NO_THROW(TNvTrace::T(L"y", 0));
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kStamp) + "y\r\n");
}

TEST_F(TraceFile, TraceLockIsAliveAndReentrant) {
    // Checked before this test creates a TNvTrace, so the lock does not depend on a live object.
    // An ASSERT, because entering a null critical section below would crash.
    ASSERT_NE(TraceLock, nullptr);
    TNvTrace t(temp.Path(), L"app.log", false);
    ::EnterCriticalSection(TraceLock);
    TNvTrace::T(L"under the lock", 0);  // same thread: must not deadlock
    ::LeaveCriticalSection(TraceLock);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kStamp) + "under the lock\r\n");
}

TEST_F(TraceFile, LinesFromSeveralThreadsArriveWholeIntoANewFile) {
    // The first line creates the file unshared; without the lock a second
    // thread's open would fail meanwhile and its line would be lost.
    TNvTrace t(temp.Path(), L"app.log", false);
    constexpr int kThreads = 4, kEach = 50;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([i] {
            for (int n = 0; n < kEach; ++n) TNvTrace::T(L"thread " + std::to_wstring(i) + L" line", 0);
        });
    for (auto& th : threads) th.join();
    const std::string all = ReadBytes(temp / L"app.log");
    int lines = 0;
    // Cuts the file at each CR LF. Lines mixed into one another would show in the length or in the
    // stamp at the start, and a tail without a line end stops the test. The order of the threads
    // is left open.
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(at, end - at);
        // 22 for the stamp and 13 for text such as "thread 0 line". This holds only while the
        // thread number has one digit, so kThreads must not exceed 10.
        EXPECT_EQ(line.size(), 22u + 13u) << line;
        EXPECT_EQ(line.rfind(kStamp, 0), 0u) << line;
        ++lines;
        at = end + 2;
    }
    EXPECT_EQ(lines, kThreads * kEach);
}

// ---- daily layout ------------------------------------------------------

TEST_F(TraceFile, DailyLayoutFollowsTheClockAcrossMidnightAndMonths) {
    TNvTrace t(temp.Path(), L"app.log", true);
    // The clock moves after construction, so the daily path must be worked out anew for each line:
    // two seconds apart, the lines land in different month folders.
    clock.Set(MakeTime(2024, 3, 31, 23, 59, 59));
    TNvTrace::T(L"last of march", 0);
    clock.Set(MakeTime(2024, 4, 1, 0, 0, 1));
    TNvTrace::T(L"first of april", 0);
    EXPECT_EQ(ReadBytes(temp / L"2024\\03\\24_0331 app.log"), "[2024-03-31 23:59:59] last of march\r\n");
    EXPECT_EQ(ReadBytes(temp / L"2024\\04\\24_0401 app.log"), "[2024-04-01 00:00:01] first of april\r\n");
}

TEST_F(TraceFile, DailyFolderThatCannotBeMadeSkipsFileAndAfterHook) {
    // A plain file takes the name of the year folder, so neither it nor the month folder below can
    // be created.
    WriteBytes(temp / L"2024", "a file where the year folder goes");
    TNvTrace t(temp.Path(), L"app.log", true);
    int before = 0, after = 0;
    t.OnBeforeLog([&](TNvTrace*) { ++before; });
    t.OnAfterLog([&](TNvTrace*) { ++after; });
    EXPECT_NO_THROW(TNvTrace::T(L"x", 0));
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(DirectoryExists(temp / L"2024\\03"));
    // The lock was released on that early way out: another line goes through.
    clock.Set(MakeTime(2025, 1, 2, 3, 4, 5));
    // The year 2025 has nothing in its way, so the same object writes again and after goes from 0
    // to 1.
    TNvTrace::T(L"y", 0);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(ReadBytes(temp / L"2025\\01\\25_0102 app.log"), "[2025-01-02 03:04:05] y\r\n");
}

// ---- purge of old daily logs -------------------------------------------

class TracePurge : public TraceFile {
protected:
    // The purge runs just after midnight.
    const TDateTime now = MakeTime(2024, 3, 7, 0, 0, 30);

    // Creates a small file and moves its write time back by daysOld. A TDateTime counts in days,
    // so fractions are hours: 25.0 / 24 is 25 hours.
    std::wstring Log(const std::wstring& name, double daysOld) {
        const std::wstring path = temp / name;
        WriteBytes(path, "x");
        EXPECT_TRUE(SetLocalWriteTime(path, now - daysOld)) << path;
        return path;
    }
};

TEST_F(TracePurge, LeaveDay30DeletesOlderLogsAndEmptiedFoldersOnly) {
    clock.Set(now);
    const double hour = 1.0 / 24;
    // Counted back from 00:00:30 on 7 March, this is 5 February 01:00:30: 31 dates ago but only 30
    // full days. Age is thus elapsed time cut to whole days, taken from the write time and not
    // from the date in the name, and a log goes when it exceeds the limit.
    Log(L"2024\\02\\24_0205 app.log", 30 + 23 * hour);  // 30 whole days: kept
    Log(L"2024\\02\\24_0204 app.log", 31 + hour);       // 31: deleted
    Log(L"2024\\01\\24_0106 app.log", 31 + hour);       // deleted, then 01 goes
    Log(L"2023\\12\\23_1201 app.log", 90);              // deleted, but...
    Log(L"2023\\12\\notes.txt", 90);                    // ...a foreign file keeps 2023\12
    Log(L"2022\\11\\22_1101 app.log", 400);             // the whole year goes
    ForceDirectories(temp / L"2021\\empty");            // empty folders go too
    Log(L"24_0101 app.log", 60);                        // directly in the log folder
    Log(L"24_0102 APP.LOG", 60);                        // another name (case-sensitive)
    TNvTrace t(temp.Path(), L"app.log", true);
    t.DeleteOldLogs(30);
    EXPECT_TRUE(FileExists(temp / L"2024\\02\\24_0205 app.log"));
    EXPECT_FALSE(FileExists(temp / L"2024\\02\\24_0204 app.log"));
    EXPECT_FALSE(DirectoryExists(temp / L"2024\\01"));
    EXPECT_FALSE(FileExists(temp / L"2023\\12\\23_1201 app.log"));
    EXPECT_TRUE(FileExists(temp / L"2023\\12\\notes.txt"));
    EXPECT_FALSE(DirectoryExists(temp / L"2022"));
    EXPECT_FALSE(DirectoryExists(temp / L"2021"));
    EXPECT_FALSE(FileExists(temp / L"24_0101 app.log"));
    EXPECT_TRUE(FileExists(temp / L"24_0102 APP.LOG"));
}

TEST_F(TracePurge, LeaveDay0KeepsTheLastDayAndNeverRemovesTheLogFolder) {
    clock.Set(now);
    // 23 hours make 0 whole days, which is not above 0, so this log stays; the 25 hours of the
    // next one make 1.
    Log(L"2024\\03\\24_0306 app.log", 23.0 / 24);
    Log(L"2024\\03\\24_0305 app.log", 25.0 / 24);
    Log(L"2024\\02\\24_0229 app.log", 7);
    TNvTrace t(temp.Path(), L"app.log", true);
    t.DeleteOldLogs(0);
    EXPECT_TRUE(FileExists(temp / L"2024\\03\\24_0306 app.log"));
    EXPECT_FALSE(FileExists(temp / L"2024\\03\\24_0305 app.log"));
    EXPECT_FALSE(DirectoryExists(temp / L"2024\\02"));
    // Two days on, the remaining log is 2 days and 23 hours old and goes, taking its month and
    // year folders along. The log folder stays although it is now empty.
    clock.Set(now + 2);
    t.DeleteOldLogs(0);
    EXPECT_FALSE(DirectoryExists(temp / L"2024"));
    EXPECT_TRUE(DirectoryExists(temp.Path()));
}

TEST_F(TracePurge, SingleFileLayoutAndObjectsWithoutFolderPurgeNothing) {
    clock.Set(now);
    Log(L"2024\\01\\24_0101 app.log", 100);
    Log(L"app.log", 100);
    TNvTrace single(temp.Path(), L"app.log", false);
    single.DeleteOldLogs(0);
    // Here the daily layout is on but the folder is empty, the opposite case to single. Both calls
    // are made on the object itself, so it does not matter which one is active.
    TNvTrace noFile(L"", L"app.log", true);
    noFile.DeleteOldLogs(0);
    EXPECT_TRUE(FileExists(temp / L"2024\\01\\24_0101 app.log"));
    EXPECT_TRUE(FileExists(temp / L"app.log"));
}

TEST_F(TracePurge, LinkedFolderIsNeverFollowed) {
    clock.Set(now);
    TTempFolder outside;
    WriteBytes(outside / L"24_0101 app.log", "outside");
    // Name and age both qualify for deletion. Without the old write time the file would survive on
    // its age alone and prove nothing about links.
    ASSERT_TRUE(SetLocalWriteTime(outside / L"24_0101 app.log", now - 100));
    ForceDirectories(temp / L"2024");
    // Placed inside the year folder, where the purge looks through subfolders.
    const std::wstring link = temp / L"2024\\linked";
    if (!::CreateSymbolicLinkW(link.c_str(), outside.Path().c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "this system cannot create a folder symbolic link (error " << ::GetLastError() << ")";
    }
    const DWORD attrs = ::GetFileAttributesW(link.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ::RemoveDirectoryW(link.c_str());
        GTEST_SKIP() << "no link was made (Wine 8 reports success and creates nothing)";
    }
    TNvTrace t(temp.Path(), L"app.log", true);
    t.DeleteOldLogs(30);
    EXPECT_EQ(ReadBytes(outside / L"24_0101 app.log"), "outside");
    ::RemoveDirectoryW(link.c_str());
}

// ---- console -----------------------------------------------------------

TEST(TraceConsole, SetAllocConsoleReportsChangesOnly) {
    EXPECT_FALSE(TNvTrace::SetAllocConsole(true));  // no live object
    TNvTrace t(L"", L"", false);
    EXPECT_FALSE(TNvTrace::SetAllocConsole(false));
    // The result tells whether the setting changed, not whether a console could be opened.
    EXPECT_TRUE(TNvTrace::SetAllocConsole(true));
    EXPECT_TRUE(t.IsAllocConsole());
    EXPECT_FALSE(TNvTrace::SetAllocConsole(true));
    EXPECT_TRUE(TNvTrace::SetAllocConsole(false));
    EXPECT_FALSE(t.IsAllocConsole());
}

// Reads back the console line above the cursor.
std::wstring LastConsoleLine() {
    // CONOUT$ names the console's own screen buffer, even when standard output is redirected.
    unique_hfile out(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The marker is returned without a console and also when the cursor is in the top row, which
    // has no line above it.
    if (!out || !::GetConsoleScreenBufferInfo(out.get(), &info) || info.dwCursorPosition.Y == 0) return L"<none>";
    std::wstring text(static_cast<size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    // Writing a line leaves the cursor on the row below it, so the text is one row up. Only that
    // row is read, so a line that wraps would come back as its last part.
    const COORD at{0, static_cast<SHORT>(info.dwCursorPosition.Y - 1)};
    ::ReadConsoleOutputCharacterW(out.get(), text.data(), static_cast<DWORD>(text.size()), at, &got);
    // got stays 0 if the read fails, which leaves the text empty. The blanks that fill up the row
    // are then cut off, together with any the line itself ended in.
    text.resize(got);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

TEST_F(TraceFile, ConsoleLineCarriesTheMarkButNotTheHead) {
    TNvTrace t(temp.Path(), L"app.log", false);
    t.LoadHead(L"HEAD ");
    t.Level(1);
    ASSERT_TRUE(TNvTrace::SetAllocConsole(true));
    TNvTrace::T(L"콘솔 줄", 1);
    const std::wstring line = LastConsoleLine();
    // Comes after the read, which needs the console, and before the skip, which leaves the test at
    // once.
    TNvTrace::SetAllocConsole(false);
    // Headless Wine has no console to give (AllocConsole fails there).
    if (line == L"<none>") GTEST_SKIP() << "no console in this process";
    EXPECT_EQ(line, L"[2024-03-07 09:05:03] [L1] 콘솔 줄");
    EXPECT_EQ(ReadBytes(temp / L"app.log"),
              std::string(kStamp) + "HEAD [L1] \xEC\xBD\x98\xEC\x86\x94 \xEC\xA4\x84\r\n");
}

TEST_F(TraceFile, ConsoleThatCannotBeWrittenCostsTheFileLineAndAfterHook) {
    TNvTrace t(temp.Path(), L"app.log", false);
    int after = 0;
    t.OnAfterLog([&](TNvTrace*) { ++after; });
    ASSERT_TRUE(TNvTrace::SetAllocConsole(true));
    const bool haveConsole = LastConsoleLine() != L"<none>";
    EXPECT_NO_THROW(TNvTrace::T(L"x", 0));
    TNvTrace::SetAllocConsole(false);
    if (haveConsole) GTEST_SKIP() << "this process has a console";
    EXPECT_EQ(after, 0);
    // The console is tried ahead of the file, so its failure leaves no file at all, and T still
    // returns without raising.
    EXPECT_EQ(ReadBytes(temp / L"app.log"), "<missing>");
}

}  // namespace
