// The DLL search that start-up sets for the packager library, with the
// system's calls replaced by fakes that record what they were given; the
// binding's loads in a fresh process are in test_drm_binding.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "drm/LibrarySearch.h"

namespace {

struct TSeen {
    std::vector<std::wstring> calls;
    bool setFails = false;
} Seen;

BOOL WINAPI FakeSetDefault(DWORD flags) {
    Seen.calls.push_back(L"SetDefault " + std::to_wstring(flags));
    return Seen.setFails ? FALSE : TRUE;
}

// Takes full paths only, as the system does.
DLL_DIRECTORY_COOKIE WINAPI FakeAdd(PCWSTR folder) {
    Seen.calls.push_back(std::wstring(L"Add ") + folder);
    const std::wstring f = folder;
    return f.size() > 2 && f[1] == L':' ? reinterpret_cast<DLL_DIRECTORY_COOKIE>(1) : nullptr;
}

class LibrarySearch : public testing::Test {
protected:
    void SetUp() override {
        Seen = {};
        ResetDllSearchForTests();
    }
    void TearDown() override { ResetDllSearchForTests(); }
};

const std::wstring kDefaultDirs = L"SetDefault " + std::to_wstring(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
constexpr DWORD kConfinedLoad = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

}  // namespace

// Where the system has both calls: the executable's folder, System32 and the
// extra folders it takes; a relative folder is refused and reported. Where
// either is missing, or the system refuses the default, nothing changes and
// the library loads as it always did.
TEST_F(LibrarySearch, ConfinedOnlyWhereTheSystemCan) {
    struct TCase {
        const char* name;
        TDllSearchCalls calls;
        bool setFails;
        std::vector<std::wstring> extra;
        bool confined;
        std::vector<std::wstring> refused;
        std::vector<std::wstring> seen;
        DWORD loadFlags;
    };
    const TCase cases[] = {
        {"both calls", {FakeSetDefault, FakeAdd}, false, {}, true, {}, {kDefaultDirs}, kConfinedLoad},
        {"extra folders",
         {FakeSetDefault, FakeAdd},
         false,
         {L"C:\\Vendor\\bin\\", L"", L"relative\\bin", L"D:\\x"},
         true,
         {L"relative\\bin"},
         {kDefaultDirs, L"Add C:\\Vendor\\bin", L"Add relative\\bin", L"Add D:\\x"},
         kConfinedLoad},
        {"no SetDefaultDllDirectories (Windows 7 without its update)",
         {nullptr, FakeAdd}, false, {L"C:\\Vendor"}, false, {}, {}, LOAD_WITH_ALTERED_SEARCH_PATH},
        {"no AddDllDirectory", {FakeSetDefault, nullptr}, false, {}, false, {}, {}, LOAD_WITH_ALTERED_SEARCH_PATH},
        {"the default refused",
         {FakeSetDefault, FakeAdd}, true, {L"C:\\Vendor"}, false, {}, {kDefaultDirs}, LOAD_WITH_ALTERED_SEARCH_PATH},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen = {};
        Seen.setFails = c.setFails;
        ResetDllSearchForTests();
        const TDllSearchOutcome outcome = ConfineDllSearch(c.extra, c.calls);
        EXPECT_EQ(outcome.bConfined, c.confined);
        EXPECT_EQ(outcome.Refused, c.refused);
        EXPECT_EQ(Seen.calls, c.seen);
        EXPECT_EQ(LibraryLoadFlags(), c.loadFlags);
    }
}

// The library's folder joins the confined search once, however it is
// spelt; a folder the system refuses is asked for again on the next load.
TEST_F(LibrarySearch, LibraryFolderAddedOncePerFolder) {
    AddLibraryFolder(L"C:\\Dvardek\\conf\\");
    EXPECT_TRUE(Seen.calls.empty()) << "not confined: nothing to add to";

    ASSERT_TRUE(ConfineDllSearch({}, {FakeSetDefault, FakeAdd}).bConfined);
    Seen = {};
    AddLibraryFolder(L"C:\\Dvardek\\conf\\");
    AddLibraryFolder(L"c:\\DVARDEK\\conf");
    AddLibraryFolder(L"C:\\Dvardek\\");
    AddLibraryFolder(L"C:\\");
    AddLibraryFolder(L"relative\\");
    AddLibraryFolder(L"relative");
    const std::vector<std::wstring> expected = {L"Add C:\\Dvardek\\conf", L"Add C:\\Dvardek", L"Add C:\\",
                                                L"Add relative", L"Add relative"};
    EXPECT_EQ(Seen.calls, expected);
}

// The system's own calls: present on every system the tests run on (Wine 8
// has them, as Windows 8 on does).
TEST(LibrarySearchSystem, SystemCallsAreFound) {
    const TDllSearchCalls calls = SystemDllSearchCalls();
    EXPECT_NE(calls.SetDefaultDllDirectories, nullptr);
    EXPECT_NE(calls.AddDllDirectory, nullptr);
}
