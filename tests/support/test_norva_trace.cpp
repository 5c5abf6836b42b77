// The trace log's object and its lines: construction, the live object, the
// level, the formatter, the hooks, the lock and the daily layout (the text
// of a line, the file, the purge and the console: test_norva_trace_*.cpp).
#include "support/Norva.Trace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/kit/TraceClock.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"

namespace {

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

// ---- lines -------------------------------------------------------------

TEST_F(TraceFile, LevelFilterAndNoFileWithoutLiveObject) {
    {
        TNvTrace t(temp.Path(), L"app.log", false);
        TNvTrace::T(L"level one", 1);
        EXPECT_EQ(ReadBytes(temp / L"app.log"), "<missing>");
        t.Level(-1);
        TNvTrace::T(L"level zero", 0);
        TNvTrace::T(L"level minus two", -2);
    }
    TNvTrace::T(L"no object", 0);
    TNvTrace::T(L"no object", -5);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kMar7Stamp) + "[L-2] level minus two\r\n");
}

TEST_F(TraceFile, FormattedLineAndMisfitWritesNothing) {
    TNvTrace t(temp.Path(), L"app.log", false);
    int hooks = 0;
    t.OnBeforeLog([&](TNvTrace*) { ++hooks; });
    TNvTrace::T(L"%s = %d", {L"코드", 26}, 0);
    EXPECT_THROW(TNvTrace::T(L"%d", {L"text"}, 0), EConvertError);
    EXPECT_THROW(TNvTrace::T(L"%s %s", {L"one"}, 0), EConvertError);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kMar7Stamp) + "\xEC\xBD\x94\xEB\x93\x9C = 26\r\n");
    EXPECT_EQ(hooks, 1);
}

// A value can never end its line or forge the next one: whatever it holds,
// each call is one line in the file, its controls written as escapes.
TEST_F(TraceFile, ValuesWithControlCharactersStayOnTheirLine) {
    TNvTrace t(temp.Path(), L"app.log", false);
    t.Level(1);
    const std::wstring forged = L"x.fsd\r\n[2024-03-07 09:05:03] 파수DRM 복호화 성공";
    TNvTrace::T(L"Path=%s", {forged}, 0);
    TNvTrace::T(L"Path=%s", {std::wstring(L"a.fsd\0b\n", 8)}, 1);
    TNvTrace::T(L"joined\ttext\r", 0);
    const std::string expected = std::string(kMar7Stamp) + "Path=x.fsd\\r\\n[2024-03-07 09:05:03] " +
                                 WideToUtf8(L"파수DRM 복호화 성공") + "\r\n" + kMar7Stamp +
                                 "[L1] Path=a.fsd\\x00b\\n\r\n" + kMar7Stamp + "joined\\ttext\\r\r\n";
    EXPECT_EQ(ReadBytes(temp / L"app.log"), expected);
}

TEST_F(TraceFile, HooksSurroundTheFileLineAndReceiveTheObject) {
    TNvTrace t(temp.Path(), L"app.log", false);
    std::vector<std::string> seen;
    TNvTrace* senders[2] = {};
    t.OnBeforeLog([&](TNvTrace* s) {
        senders[0] = s;
        seen.push_back("before:" + ReadBytes(temp / L"app.log"));
    });
    t.OnAfterLog([&](TNvTrace* s) {
        senders[1] = s;
        seen.push_back("after:" + ReadBytes(temp / L"app.log"));
    });
    TNvTrace::T(L"x", 0);
    const std::vector<std::string> expected = {"before:<missing>", std::string("after:") + kMar7Stamp + "x\r\n"};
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
    t.OnBeforeLog(nullptr);
    t.OnAfterLog([](TNvTrace*) { throw 42; });
    EXPECT_NO_THROW(TNvTrace::T(L"y", 0));
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kMar7Stamp) + "y\r\n");
}

TEST_F(TraceFile, TraceLockIsAliveAndReentrant) {
    ASSERT_NE(TraceLock, nullptr);
    TNvTrace t(temp.Path(), L"app.log", false);
    ::EnterCriticalSection(TraceLock);
    TNvTrace::T(L"under the lock", 0);  // same thread: must not deadlock
    ::LeaveCriticalSection(TraceLock);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kMar7Stamp) + "under the lock\r\n");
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
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(at, end - at);
        EXPECT_EQ(line.size(), 22u + 13u) << line;
        EXPECT_EQ(line.rfind(kMar7Stamp, 0), 0u) << line;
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

}  // namespace
