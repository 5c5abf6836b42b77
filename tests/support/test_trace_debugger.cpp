// The debugger output is a real sink: these tests run trace-writer.exe as a
// debuggee and compare every line it hands to the debugger.
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/kit/DebugCapture.h"
#include "tests/kit/TraceClock.h"

namespace {

std::wstring WriterPath() {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"trace-writer.exe";
}

TDebugRun RunWriter(std::initializer_list<std::wstring> args) {
    std::wstring cmd = L"\"" + WriterPath() + L"\"";
    for (const auto& a : args) cmd += L" \"" + a + L"\"";
    return RunUnderDebugger(cmd);
}

const std::wstring kClock[] = {L"clock", L"2024", L"3", L"7", L"9", L"5", L"3"};
#define CLOCK kClock[0], kClock[1], kClock[2], kClock[3], kClock[4], kClock[5], kClock[6]
const std::wstring kStamp = L"[2024-03-07 09:05:03] ";

TEST(TraceDebugger, NoLiveObjectPassesOnlyLevelZeroAndBelow) {
    const TDebugRun run =
        RunWriter({CLOCK, L"t", L"0", L"파수DRM 복호화 성공", L"t", L"1", L"above", L"t", L"-3", L"below"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    const std::vector<std::wstring> expected = {kStamp + L"파수DRM 복호화 성공\r\n", kStamp + L"below\r\n"};
    EXPECT_EQ(run.lines, expected);
}

TEST(TraceDebugger, LiveObjectFiltersByLevelAndNeverMarksOrHeadsTheDebuggerLine) {
    TTempFolder temp;
    const std::wstring logPath = temp / L"run.txt";
    const TDebugRun run = RunWriter({CLOCK,        L"new", logPath, L"head", L"HEAD ", L"t",  L"1",   L"filtered",
                                     L"t",         L"-1",  L"minus", L"level", L"2",     L"t",  L"2",   L"two",
                                     L"t",         L"3",   L"three", L"free",  L"t",     L"0",  L"after free",
                                     L"t",         L"1",   L"gone"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    const std::vector<std::wstring> expected = {kStamp + L"minus\r\n", kStamp + L"two\r\n",
                                                kStamp + L"after free\r\n"};
    EXPECT_EQ(run.lines, expected);
    // The same calls in the file: head and level marks, and run.txt became run.log.
    EXPECT_EQ(ReadBytes(temp / L"run.log"),
              "[2024-03-07 09:05:03] HEAD [L-1] minus\r\n[2024-03-07 09:05:03] HEAD [L2] two\r\n");
}

// The debugger line of a message with line ends in it is still one line.
TEST(TraceDebugger, ControlCharactersAreEscapedThere) {
    const TDebugRun run = RunWriter({CLOCK, L"t", L"0", L"a\r\nb\tc"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.lines, std::vector<std::wstring>{kStamp + L"a\\r\\nb\\tc\r\n"});
}

TEST(TraceDebugger, LinesBeforeTheLockExistsAndAfterItIsGoneStillReachTheDebugger) {
    const TDebugRun run = RunWriter({L"edges"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u);
    std::vector<std::wstring> messages;
    for (const auto& line : run.lines) messages.push_back(line.size() > 22 ? line.substr(22) : line);
    const std::vector<std::wstring> expected = {L"start-up edge: no lock\r\n", L"main: lock\r\n",
                                                L"exit edge: no lock\r\n"};
    EXPECT_EQ(messages, expected);
}

}  // namespace
