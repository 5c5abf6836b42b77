// The console sink.
#include "support/Norva.Trace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/TraceClock.h"

namespace {

TEST(TraceConsole, SetAllocConsoleReportsChangesOnly) {
    EXPECT_FALSE(TNvTrace::SetAllocConsole(true));  // no live object
    TNvTrace t(L"", L"", false);
    EXPECT_FALSE(TNvTrace::SetAllocConsole(false));
    EXPECT_TRUE(TNvTrace::SetAllocConsole(true));
    EXPECT_TRUE(t.IsAllocConsole());
    EXPECT_FALSE(TNvTrace::SetAllocConsole(true));
    EXPECT_TRUE(TNvTrace::SetAllocConsole(false));
    EXPECT_FALSE(t.IsAllocConsole());
}

// Reads back the console line above the cursor.
std::wstring LastConsoleLine() {
    unique_hfile out(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!out || !::GetConsoleScreenBufferInfo(out.get(), &info) || info.dwCursorPosition.Y == 0) return L"<none>";
    std::wstring text(static_cast<size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    const COORD at{0, static_cast<SHORT>(info.dwCursorPosition.Y - 1)};
    ::ReadConsoleOutputCharacterW(out.get(), text.data(), static_cast<DWORD>(text.size()), at, &got);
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
    TNvTrace::SetAllocConsole(false);
    // Headless Wine has no console to give (AllocConsole fails there).
    if (line == L"<none>") GTEST_SKIP() << "no console in this process";
    EXPECT_EQ(line, L"[2024-03-07 09:05:03] [L1] 콘솔 줄");
    EXPECT_EQ(ReadBytes(temp / L"app.log"),
              std::string(kMar7Stamp) + "HEAD [L1] \xEC\xBD\x98\xEC\x86\x94 \xEC\xA4\x84\r\n");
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
    EXPECT_EQ(ReadBytes(temp / L"app.log"), "<missing>");
}

}  // namespace
