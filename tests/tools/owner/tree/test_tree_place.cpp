// A result given its folder's rights when it is put in place (the calls are
// shown: Wine keeps no access lists on files).
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreePlace.h"

#include "support/Norva.SecureFolder.h"
#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace owner::tree;

// What TakeFolderRights asks of the platform, recorded in front of the real call.
struct TRightsCall {
    std::wstring file;
    SECURITY_INFORMATION info = 0;
    DWORD aces = ~0u;
};
std::vector<TRightsCall> rightsCalls;
DWORD rightsAnswer = ERROR_SUCCESS;

DWORD WINAPI RecordRights(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID owner, PSID group,
                          PACL dacl, PACL sacl) {
    rightsCalls.push_back({name, info, dacl ? dacl->AceCount : ~0u});
    if (rightsAnswer != ERROR_SUCCESS) return rightsAnswer;
    return ::SetNamedSecurityInfoW(name, type, info, owner, group, dacl, sacl);
}

// A result renamed out of the private folder keeps that folder's list on
// Windows; each one moved into place is given the list its new folder passes
// on (its own entries dropped, the inheritable ones taken), and one that
// cannot be given it does not stay.
TEST(TreePlace, AResultTakesTheRightsOfTheFolderItLandsIn) {
    const TSecureFolderCalls saved = SecureFolderCalls();
    SecureFolderCalls().SetNamedSecurityInfo = &RecordRights;
    TTempFolder dir;
    const std::wstring part = ExtendedPath(dir / L"parts\\p0.doc");
    const std::wstring destination = ExtendedPath(dir / L"HR\\x.doc");
    ASSERT_TRUE(ForceDirectories(dir / L"HR\\"));
    const struct {
        const char* what;
        const char* there;  // the destination before, nullptr: none
        bool replace;
        DWORD answer;
        bool placed;
        const char* reason;
        const char* after;  // the destination after, nullptr: none
        size_t calls;
    } cases[] = {
        {"moved", nullptr, false, ERROR_SUCCESS, true, "", "plain", 1},
        {"replaced", "older", true, ERROR_SUCCESS, true, "", "plain", 1},
        {"rights refused", nullptr, false, ERROR_ACCESS_DENIED, false, "move-failed: cannot give it the rights of its folder",
         nullptr, 1},
        // A volume without access lists (FAT32, exFAT): nothing to take.
        {"no access lists", nullptr, false, ERROR_NOT_SUPPORTED, true, "", "plain", 1},
        {"no access lists either", nullptr, false, ERROR_INVALID_FUNCTION, true, "", "plain", 1},
        {"someone else's there", "someone else's", false, ERROR_SUCCESS, false, "exists", "someone else's", 0},
        // The work of a run killed between its move and the rights: it
        // takes them now.
        {"this very copy there", "plain", false, ERROR_SUCCESS, true, "", "plain", 1},
        {"this very copy, rights refused", "plain", false, ERROR_ACCESS_DENIED, false,
         "move-failed: cannot give it the rights of its folder", nullptr, 1},
    };
    for (const auto& c : cases) {
        rightsCalls.clear();
        rightsAnswer = c.answer;
        ::DeleteFileW(destination.c_str());
        if (c.there) {
            ASSERT_TRUE(WriteBytes(destination, c.there));
        }
        ASSERT_TRUE(WriteBytes(part, "plain"));
        TRow row;
        // Held as the pool holds it: across the move, then forced to disk.
        unique_hfile held(::CreateFileW(part.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        ASSERT_TRUE(held) << c.what;
        EXPECT_EQ(PlaceResult(part, destination, c.replace, row, held), c.placed) << c.what;
        EXPECT_EQ(static_cast<bool>(held), c.placed) << c.what << ": the result is held only when placed";
        held.reset();
        EXPECT_EQ(WideToUtf8(row.Reason).rfind(c.reason, 0), 0u) << c.what << ": " << WideToUtf8(row.Reason);
        EXPECT_EQ(ReadBytes(destination), c.after ? c.after : "<missing>") << c.what;
        EXPECT_FALSE(Exists(part)) << c.what;
        ASSERT_EQ(rightsCalls.size(), c.calls) << c.what;
        if (c.calls == 0) continue;
        EXPECT_EQ(rightsCalls[0].file, destination) << c.what;
        EXPECT_EQ(rightsCalls[0].info,
                  static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION))
            << c.what;
        EXPECT_EQ(rightsCalls[0].aces, 0u) << c.what;
    }
    SecureFolderCalls() = saved;
}

}  // namespace
