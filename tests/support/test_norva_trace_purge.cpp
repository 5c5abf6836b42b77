// The purge of old daily logs.
#include "support/Norva.Trace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/TraceClock.h"

namespace {

class TracePurge : public TraceFile {
protected:
    // The purge runs just after midnight.
    const TDateTime now = MakeTime(2024, 3, 7, 0, 0, 30);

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
    Log(L"2024\\03\\24_0306 app.log", 23.0 / 24);
    Log(L"2024\\03\\24_0305 app.log", 25.0 / 24);
    Log(L"2024\\02\\24_0229 app.log", 7);
    TNvTrace t(temp.Path(), L"app.log", true);
    t.DeleteOldLogs(0);
    EXPECT_TRUE(FileExists(temp / L"2024\\03\\24_0306 app.log"));
    EXPECT_FALSE(FileExists(temp / L"2024\\03\\24_0305 app.log"));
    EXPECT_FALSE(DirectoryExists(temp / L"2024\\02"));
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
    TNvTrace noFile(L"", L"app.log", true);
    noFile.DeleteOldLogs(0);
    EXPECT_TRUE(FileExists(temp / L"2024\\01\\24_0101 app.log"));
    EXPECT_TRUE(FileExists(temp / L"app.log"));
}

TEST_F(TracePurge, LinkedFolderIsNeverFollowed) {
    clock.Set(now);
    TTempFolder outside;
    WriteBytes(outside / L"24_0101 app.log", "outside");
    ASSERT_TRUE(SetLocalWriteTime(outside / L"24_0101 app.log", now - 100));
    ForceDirectories(temp / L"2024");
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

}  // namespace
