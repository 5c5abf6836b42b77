#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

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

// An owner may guard its mutex with an access list; a mutex that refuses
// this process still exists. A name held by another kind of object is none.
TEST(MutexExists, AnAccessListDoesNotHideTheMutex) {
    struct TCase {
        const wchar_t* name;
        const wchar_t* sddl;  // null: an event of that name instead
        bool exists;
    };
    const TCase cases[] = {
        {L"wait only", L"D:(A;;0x00100000;;;WD)", true},  // SYNCHRONIZE for everyone, nothing more
        {L"nothing allowed", L"D:", true},                // an empty list refuses every access
        {L"everything denied", L"D:(D;;GA;;;WD)", true},
        {L"an event", nullptr, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring name = UniqueName(L"acl");
        unique_handle object;
        if (c.sddl) {
            PSECURITY_DESCRIPTOR sd = nullptr;
            ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
            const unique_hlocal sdOwner(sd);
            SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
            object.reset(::CreateMutexW(&sa, FALSE, name.c_str()));
        } else {
            object.reset(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
        }
        ASSERT_TRUE(object);
        EXPECT_EQ(MutexExists(name), c.exists);
        object.reset();
        EXPECT_FALSE(MutexExists(name));
    }
}

TEST(ModuleFileName, GivesTheFullPathOfTheExecutable) {
    const std::wstring path = ModuleFileName();
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), L".exe");
    EXPECT_EQ(path.substr(0, ExeFolder().size()), ExeFolder());
    EXPECT_EQ(ExeFolder().back(), L'\\');
}

// The text start-up and the window have always traced for a failed call.
TEST(ThrowLastError, NamesTheCallAndItsCode) {
    struct TCase {
        void (*raise)();
        const char* expected;
    };
    const TCase cases[] = {
        {[] {
             ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
             ThrowLastError("CreateWindowExW");
         },
         "CreateWindowExW failed with error 1400"},
        {[] {
             ::SetLastError(ERROR_SUCCESS);
             ThrowLastError("RegisterClassExW", ERROR_NOT_ENOUGH_MEMORY);
         },
         "RegisterClassExW failed with error 8"},
    };
    for (const TCase& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown for " << c.expected;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.expected);
            EXPECT_EQ(typeid(e), typeid(std::runtime_error)) << "the class name is part of the traced line";
        }
    }
}

}  // namespace
