// The log file sink: one line appended per call, whoever else holds the file.
#include "support/Norva.Trace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/kit/TraceClock.h"

namespace {

TEST_F(TraceFile, LinesAreUtf8WithoutBomWithHeadMarkAndCrLf) {
    TNvTrace t(temp.Path(), L"app.log", false);
    t.LoadHead(L"[머리] ");
    t.Level(1);
    TNvTrace::T(L"파수DRM 복호화 성공", 0);
    TNvTrace::T(L"one", 1);
    TNvTrace::T(L"minus", -1);
    TNvTrace::T(L"filtered", 2);
    const std::string head = "[\xEB\xA8\xB8\xEB\xA6\xAC] ";
    const std::string expected = std::string(kMar7Stamp) + head +
                                 "\xED\x8C\x8C\xEC\x88\x98" "DRM \xEB\xB3\xB5\xED\x98\xB8\xED\x99\x94 "
                                 "\xEC\x84\xB1\xEA\xB3\xB5\r\n" +
                                 kMar7Stamp + head + "[L1] one\r\n" + kMar7Stamp + head + "[L-1] minus\r\n";
    EXPECT_EQ(ReadBytes(temp / L"app.log"), expected);
}

TEST_F(TraceFile, ExistingFileIsAppendedNeverTruncated) {
    WriteBytes(temp / L"app.log", "old line without end");
    TNvTrace t(temp.Path(), L"app.log", false);
    TNvTrace::T(L"new", 0);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string("old line without end") + kMar7Stamp + "new\r\n");
}

TEST_F(TraceFile, FileHeldOpenBySharingReaderStillReceivesTheLine) {
    TNvTrace t(temp.Path(), L"app.log", false);
    TNvTrace::T(L"first", 0);
    {
        unique_hfile other(::CreateFileW((temp / L"app.log").c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(other);
        TNvTrace::T(L"second", 0);
    }
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kMar7Stamp) + "first\r\n" + kMar7Stamp + "second\r\n");
}

// A .NET FileStream opened to read shares reading only: while it is open no
// writer gets in. The line waits for it to close, and arrives.
TEST_F(TraceFile, ReaderSharingOnlyReadingDelaysTheLineNeverLosesIt) {
    TNvTrace t(temp.Path(), L"app.log", false);
    TNvTrace::T(L"first", 0);
    unique_hfile reader(::CreateFileW((temp / L"app.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    std::thread release([&reader] {
        ::Sleep(300);
        reader.reset();
    });
    TNvTrace::T(L"second", 0);
    release.join();
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kMar7Stamp) + "first\r\n" + kMar7Stamp + "second\r\n");
}

// A link, junction or other reparse point where the log belongs is refused,
// never written through. Wine 8 makes no links.
TEST_F(TraceFile, LogPathThatIsAReparsePointIsRefused) {
    const std::wstring target = temp / L"elsewhere.txt";
    WriteBytes(target, "untouched");
    if (!MakeLink(TLinkKind::FileSymlink, temp / L"app.log", target)) GTEST_SKIP() << "no symbolic links here";
    ::SetLastError(0);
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
        TNvTrace::T(L"lost", 0);
    }
    TNvTrace::T(L"third", 0);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), std::string(kMar7Stamp) + "first\r\n" + kMar7Stamp + "third\r\n");
}

TEST_F(TraceFile, AppendLineToFileReportsItsOutcome) {
    EXPECT_TRUE(AppendLineToFile(temp / L"x.log", "a"));
    EXPECT_TRUE(AppendLineToFile(temp / L"x.log", ""));
    EXPECT_EQ(ReadBytes(temp / L"x.log"), "a\r\n\r\n");
    EXPECT_FALSE(AppendLineToFile(temp / L"missing\\x.log", "a"));
    EXPECT_FALSE(AppendLineToFile(temp.Path(), "a"));  // a folder stands there
}

}  // namespace
