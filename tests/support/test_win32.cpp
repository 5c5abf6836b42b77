#include <gtest/gtest.h>

#include "support/Norva.Handle.h"
#include "support/Norva.Win32.h"

namespace {

std::wstring UniqueName(const wchar_t* tag) {
    return std::wstring(L"dvk-test-") + tag + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(::GetTickCount64());
}

TEST(MutexExists, FollowsTheLastHandleOfAnyProcess) {
    const std::wstring name = UniqueName(L"mutex");
    EXPECT_FALSE(MutexExists(name));

    unique_handle mine(::CreateMutexW(nullptr, TRUE, name.c_str()));
    ASSERT_TRUE(mine);
    EXPECT_TRUE(MutexExists(name));
    ::ReleaseMutex(mine.get());  // released ownership, handle kept: still there
    EXPECT_TRUE(MutexExists(name));

    // A second process holds the only handle: the mutex lives on without ours.
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    wchar_t cmd[] = L"cmd.exe /c exit";
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                                 nullptr, &si, &pi));
    unique_handle process(pi.hProcess), thread(pi.hThread);
    HANDLE inChild = nullptr;
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), mine.get(), process.get(), &inChild, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS));
    mine.reset();
    EXPECT_TRUE(MutexExists(name));

    ::TerminateProcess(process.get(), 0);
    ::WaitForSingleObject(process.get(), 10000);
    EXPECT_FALSE(MutexExists(name));
}

TEST(ModuleFileName, GivesTheFullPathOfTheExecutable) {
    const std::wstring path = ModuleFileName();
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), L".exe");
    EXPECT_EQ(path.substr(0, ExeFolder().size()), ExeFolder());
    EXPECT_EQ(ExeFolder().back(), L'\\');
}

}  // namespace
