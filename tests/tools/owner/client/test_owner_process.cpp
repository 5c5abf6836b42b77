// Starting Dvardek: command lines as Dvardek splits them, and the process's
// life across processes against a small process with Dvardek's resident
// contract.
#include "tools/owner/client/OwnerProcess.h"

#include "tools/owner/client/OwnerMutex.h"
#include "tools/owner/client/OwnerRequest.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include "tests/kit/TestKit.h"

namespace {

using namespace owner;

// Dvardek's argument splitting: quotes open and close runs and are dropped,
// a backslash means nothing, a leading pair of quotes is skipped, counting
// stops at the first empty argument.
std::vector<std::wstring> SplitLikeDvardek(std::wstring_view line) {
    std::vector<std::wstring> out;
    size_t i = 0;
    for (;;) {
        for (;;) {
            while (i < line.size() && line[i] >= 1 && line[i] <= 32) ++i;
            if (i + 1 < line.size() && line[i] == L'"' && line[i + 1] == L'"') i += 2;
            else break;
        }
        std::wstring arg;
        while (i < line.size() && line[i] > 32) {
            if (line[i] == L'"') {
                for (++i; i < line.size() && line[i] != L'"'; ++i) arg += line[i];
                if (i < line.size()) ++i;
            } else {
                arg += line[i++];
            }
        }
        if (arg.empty()) return out;
        out.push_back(arg);
    }
}

TEST(OwnerCommandLine, ArgumentsSurviveDvardekSplitting) {
    const std::vector<std::vector<std::wstring>> cases = {
        {L"/c", L"$739048K5", L"/s", L"C:\\docs\\a.txt", L"/d", L"C:\\out\\a.txt"},
        {L"/s", L"C:\\My Documents\\보고서 1.docx", L"/d", L"D:\\결과\\"},
        {L"/p", L"C:\\dir with blank\\", L"/c", L"tab\there"},
        {L"/p", L"\\\\server\\share\\#fsd.dat"},
    };
    for (const auto& args : cases) {
        const std::wstring line = BuildCommandLine(L"C:\\Program Files\\Dvardek\\Dvardek.exe", args);
        auto split = SplitLikeDvardek(line);
        ASSERT_FALSE(split.empty()) << WideToUtf8(line);
        EXPECT_EQ(split.front(), L"C:\\Program Files\\Dvardek\\Dvardek.exe");
        split.erase(split.begin());
        EXPECT_EQ(split, args) << WideToUtf8(line);
    }
}

TEST(OwnerCommandLine, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(QuoteArgument(L"C:\\a\\b.txt"), L"C:\\a\\b.txt");
    EXPECT_EQ(QuoteArgument(L"C:\\a b\\"), L"\"C:\\a b\\\"");
    EXPECT_EQ(QuoteArgument(L""), L"\"\"");
    EXPECT_THROW((void)QuoteArgument(L"say \"hi\""), std::invalid_argument);
}

std::wstring FakeExe() { return ExeFolder() + L"owner_fake_resident.exe"; }

TEST(OwnerProcess, ResidentLifeAcrossProcesses) {
    TEchoWindow mine;  // a second window of the same class: only the child's may be found
    TOwnerMutex mutex(MakeUniqueMutexName());
    TDvardekProcess child;
    ASSERT_TRUE(child.Start(FakeExe(), {mutex.Name()})) << ::GetLastError();
    ASSERT_NE(child.Pid(), 0u);
    const HWND hwnd = FindRequestWindow(child.Pid(), 20000, child.Handle());
    ASSERT_NE(hwnd, nullptr);
    EXPECT_NE(hwnd, mine.Hwnd());
    EXPECT_EQ(FindRequestWindow(::GetCurrentProcessId(), 1000), mine.Hwnd());

    const std::wstring json = MakeRequestJson(L"C:\\가.txt", L"C:\\나.txt");
    EXPECT_EQ(SendDecryptRequest(hwnd, L"C:\\가.txt", L"C:\\나.txt", 10000),
              static_cast<LRESULT>(100000 + 2 * (json.size() + 1)));
    EXPECT_EQ(mine.served, 0);

    EXPECT_FALSE(child.WaitExit(0).has_value());
    EXPECT_TRUE(child.Running());
    mutex.Close();
    EXPECT_EQ(child.WaitExit(20000), std::optional<DWORD>(kExitOwnerGone));
    EXPECT_FALSE(child.Running());
}

TEST(OwnerProcess, ExitCodeKillAndFailedStart) {
    TDvardekProcess quick;
    ASSERT_TRUE(quick.Start(FakeExe(), {L"--exit", L"98"}));
    // A child that ends without a window stops the search early.
    EXPECT_EQ(FindRequestWindow(quick.Pid(), 60000, quick.Handle()), nullptr);
    EXPECT_EQ(quick.WaitExit(20000), std::optional<DWORD>(98));

    TDvardekProcess stuck;
    const std::wstring name = MakeUniqueMutexName();
    TOwnerMutex mutex(name);
    ASSERT_TRUE(stuck.Start(FakeExe(), {name}));
    ASSERT_NE(FindRequestWindow(stuck.Pid(), 20000, stuck.Handle()), nullptr);
    stuck.Kill(7);
    EXPECT_EQ(stuck.WaitExit(20000), std::optional<DWORD>(7));

    TDvardekProcess missing;
    EXPECT_FALSE(missing.Start(ExeFolder() + L"no-such-program.exe", {}));
    EXPECT_FALSE(missing.Running());
    EXPECT_FALSE(missing.WaitExit(0).has_value());
}

TEST(OwnerProcess, MovedChildKeepsRunningAndReplacedChildEnds) {
    const std::wstring name = MakeUniqueMutexName();
    TOwnerMutex mutex(name);
    TDvardekProcess first;
    ASSERT_TRUE(first.Start(FakeExe(), {name}));
    const DWORD pid = first.Pid();
    TDvardekProcess moved(std::move(first));
    EXPECT_EQ(moved.Pid(), pid);
    EXPECT_EQ(first.Pid(), 0u);
    EXPECT_TRUE(moved.Running());
    ASSERT_NE(FindRequestWindow(pid, 20000, moved.Handle()), nullptr);

    unique_handle watch(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(watch);
    TDvardekProcess other;
    ASSERT_TRUE(other.Start(FakeExe(), {L"--exit", L"5"}));
    moved = std::move(other);
    EXPECT_EQ(::WaitForSingleObject(watch.get(), 20000), WAIT_OBJECT_0) << "the replaced child was ended";
    EXPECT_EQ(moved.WaitExit(20000), std::optional<DWORD>(5));
}

TEST(OwnerProcess, LeftRunningChildIsEndedWithItsOwner) {
    const std::wstring name = MakeUniqueMutexName();
    TOwnerMutex mutex(name);
    DWORD pid = 0;
    {
        TDvardekProcess child;
        ASSERT_TRUE(child.Start(FakeExe(), {name}));
        ASSERT_NE(FindRequestWindow(child.Pid(), 20000, child.Handle()), nullptr);
        pid = child.Pid();
    }
    unique_handle after(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (after) {
        EXPECT_EQ(::WaitForSingleObject(after.get(), 0), WAIT_OBJECT_0);
    }
}

}  // namespace
