// The text of a trace line and the paths of the log files.
#include "support/Norva.Trace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/TraceClock.h"

namespace {

TEST(TraceText, TimestampAndLevelMark) {
    EXPECT_EQ(TraceText::Timestamp(kMar7), L"[2024-03-07 09:05:03] ");
    EXPECT_EQ(TraceText::Timestamp(MakeTime(1999, 12, 31, 23, 59, 59)), L"[1999-12-31 23:59:59] ");
    EXPECT_EQ(TraceText::Timestamp(kMar7).size(), 22u);
    EXPECT_EQ(TraceText::LevelMark(0), L"");
    EXPECT_EQ(TraceText::LevelMark(1), L"[L1] ");
    EXPECT_EQ(TraceText::LevelMark(-1), L"[L-1] ");
    EXPECT_EQ(TraceText::LevelMark(-2147483647 - 1), L"[L-2147483648] ");
}

TEST(TraceText, DailyLayout) {
    EXPECT_EQ(TraceText::DailyFolder(L"C:\\Logs\\", kMar7), L"C:\\Logs\\2024\\03\\");
    EXPECT_EQ(TraceText::DailyPath(L"C:\\Logs\\", L"app.log", kMar7), L"C:\\Logs\\2024\\03\\24_0307 app.log");
    EXPECT_EQ(TraceText::DailyPath(L"D:\\", L"x.log", MakeTime(2009, 11, 30, 0, 0, 0)), L"D:\\2009\\11\\09_1130 x.log");
    EXPECT_EQ(TraceText::DailyPath(L"D:\\", L"x.log", MakeTime(2000, 1, 1, 23, 59, 59)), L"D:\\2000\\01\\00_0101 x.log");
}

TEST(TraceText, SplitLogPathDerivesTheName) {
    struct TCase {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    };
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
        std::wstring text;
        const wchar_t* expected;
    };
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

}  // namespace
