// The real Dvardek.exe in resident mode: its hidden request window, and the
// watchdog that keeps it alive exactly as long as the owner's named mutex
// exists. Exit codes are checked with a bounded wait, never their timing.
#include <gtest/gtest.h>

#include "support/Norva.Handle.h"
#include "tests/functional/FunctionalKit.h"

namespace {

using namespace functional;

const std::string Plain = "resident plain text";
// Long enough for several watchdog ticks even on a loaded machine.
constexpr DWORD ExitWaitMs = 10000;
// More than one watchdog interval.
constexpr DWORD PastOneTickMs = 1500;

TEST(Resident, WindowIsHiddenUnderItsContractNames) {
    TSandbox box;
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_FALSE(::IsWindowVisible(dvk.Window()));
    wchar_t text[64] = {}, cls[64] = {};
    ::GetWindowTextW(dvk.Window(), text, 64);
    ::GetClassNameW(dvk.Window(), cls, 64);
    EXPECT_EQ(std::wstring(text), L"DlgvardekMain");
    EXPECT_EQ(std::wstring(cls), L"TDlgvardekMain");
    EXPECT_FALSE(Exists(box.ParamFile())) << "the parameter file is consumed";
}

// The process serves while the owner holds the mutex and ends with 99 after
// the owner closes its last handle; no line is written for it.
TEST(Resident, WatchdogEndsWith99AfterTheLastHandleCloses) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    dvk.Mutex().Close();
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
    EXPECT_TRUE(dvk.NewLines().empty());
}

// A second handle to the mutex keeps it in existence: only the last close counts.
TEST(Resident, AnotherHandleKeepsTheMutexAlive) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    unique_handle second(::OpenMutexW(SYNCHRONIZE, FALSE, dvk.Mutex().Name().c_str()));
    ASSERT_TRUE(second);
    dvk.Mutex().Close();
    ::Sleep(PastOneTickMs);
    EXPECT_TRUE(dvk.Process().Running());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    second.reset();
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

// Releasing ownership is not closing: the mutex still exists and the
// process keeps serving after later ticks.
TEST(Resident, ReleasedButOpenMutexKeepsItServing) {
    TSandbox box;
    const std::wstring enc = box.Protect(L"doc.fsd", Plain);
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    ASSERT_TRUE(dvk.Mutex().Release());
    ::Sleep(PastOneTickMs);
    EXPECT_TRUE(dvk.Process().Running());
    EXPECT_EQ(dvk.Decrypt(enc, box / L"doc.txt"), 10);
    EXPECT_EQ(ReadBytes(box / L"doc.txt"), Plain);
    dvk.Mutex().Close();
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

// An owner mutex that does not exist when the window is made: the first
// tick ends the process with 99.
TEST(Resident, MissingOwnerMutexEndsWith99) {
    TSandbox box;
    owner::TOwnerParam param;
    param.Type = owner::kTypeResident;
    param.OwnerX = owner::MakeUniqueMutexName();
    WriteBytes(box.ParamFile(), ParamText(param));
    EXPECT_EQ(box.Run({}, ExitWaitMs), std::optional<DWORD>(99));
    EXPECT_FALSE(Exists(box.ParamFile()));
}

// A close message ends the message loop: exit code 0, and the lines written
// before it stay in the log.
TEST(Resident, CloseMessageEndsWithZero) {
    TSandbox box;
    TResident dvk(box);
    ASSERT_TRUE(dvk.Ready());
    EXPECT_EQ(dvk.Decrypt(box / L"absent.fsd", box / L"doc.txt"), 0);
    ASSERT_TRUE(::PostMessageW(dvk.Window(), WM_CLOSE, 0, 0));
    EXPECT_EQ(dvk.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(0));
    EXPECT_EQ(U8Lines(dvk.NewLines()), U8Lines({NoSourceLine(box / L"absent.fsd")}));
}

// Two resident processes with their own owners: each window serves its own
// folder, and closing one owner's mutex ends only that process.
TEST(Resident, TwoOwnersAreIndependent) {
    TSandbox boxA, boxB;
    const std::wstring encA = boxA.Protect(L"doc.fsd", Plain);
    TResident a(boxA), b(boxB);
    ASSERT_TRUE(a.Ready());
    ASSERT_TRUE(b.Ready());
    EXPECT_NE(a.Window(), b.Window());
    a.Mutex().Close();
    EXPECT_EQ(a.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
    EXPECT_TRUE(b.Process().Running());
    EXPECT_EQ(b.Decrypt(encA, boxB / L"doc.txt"), 10);
    b.Mutex().Close();
    EXPECT_EQ(b.Process().WaitExit(ExitWaitMs), std::optional<DWORD>(99));
}

}  // namespace
