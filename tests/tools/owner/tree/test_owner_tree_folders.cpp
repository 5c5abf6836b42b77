// The tree command's own folders on a real disk: folders compared by what
// they are (short names, "\\?\", "..", links on the way), the walk that never
// enters the run's own folders, the private folder of partial copies (made
// new, an earlier run's cleared through handles, what is not this user's or
// not a folder refused, a replaced resident's staging removed) and a result
// given its folder's rights when it is put in place (the calls are shown:
// Wine keeps no access lists on files).
#include "tests/kit/Links.h"
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeIdentity.h"
#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreeParts.h"
#include "tools/owner/tree/TreePlace.h"
#include "tools/owner/tree/TreeWalk.h"

#include "support/Norva.SecureFolder.h"
#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace owner::tree;

std::wstring ShortForm(const std::wstring& path) {
    std::wstring out(32768, L'\0');
    const DWORD n = ::GetShortPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    return n > 0 && n < out.size() ? out.substr(0, n) : std::wstring();
}

TEST(TreeIdentity, TheFolderAboveAPath) {
    const struct {
        const wchar_t* path;
        const wchar_t* parent;
    } cases[] = {
        {L"\\\\?\\C:\\a\\b\\", L"\\\\?\\C:\\a\\"},
        {L"\\\\?\\C:\\a", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\", L""},
        {L"\\\\?\\UNC\\server\\share\\a\\b", L"\\\\?\\UNC\\server\\share\\a\\"},
        {L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\"},
        {L"\\\\?\\UNC\\server\\share\\", L""},
        {L"\\\\?\\Volume{1234}\\a", L"\\\\?\\Volume{1234}\\"},
        {L"C:\\a\\", L"C:\\"},
        {L"C:\\", L""},
        {L"\\\\server\\share\\a", L"\\\\server\\share\\"},
        {L"\\\\server\\share", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ParentFolder(c.path), c.parent) << WideToUtf8(c.path);
}

// Every spelling of --from, or of a folder inside it, overlaps it; a sibling
// and a folder that does not exist beside it do not.
TEST(TreeIdentity, SpellingsOfOneFolderOverlap) {
    TTempFolder dir;
    ASSERT_TRUE(ForceDirectories(dir / L"Source archive folder\\inner folder\\"));
    ASSERT_TRUE(ForceDirectories(dir / L"beside\\"));
    const std::wstring from = dir / L"Source archive folder";
    const TFolderChain fromChain = ChainOf(from);
    ASSERT_TRUE(fromChain.Exists);
    const std::wstring shortFrom = ShortForm(from);
    std::vector<std::pair<std::wstring, bool>> cases = {
        {from + L"\\", true},
        {ExtendedPath(from), true},
        {dir / L"SOURCE ARCHIVE FOLDER\\inner folder", true},
        {dir / L"beside\\..\\Source archive folder\\new\\deeper", true},  // made later, inside
        {ExtendedPath(from + L"\\inner folder\\new"), true},
        {dir.Folder(), true},                                   // --from inside it
        {dir / L"beside", false},
        {dir / L"beside\\new", false},
        {dir / L"new beside", false},                           // not there: holds nothing
    };
    if (!shortFrom.empty() && shortFrom != from) {
        cases.push_back({shortFrom, true});
        cases.push_back({shortFrom + L"\\out", true});
        cases.push_back({ExtendedPath(shortFrom) + L"\\inner folder", true});
    }
    if (MakeLink(TLinkKind::Junction, dir / L"beside\\j", from)) cases.push_back({dir / L"beside\\j\\out", true});
    for (const auto& [to, overlaps] : cases) {
        EXPECT_EQ(ChainsOverlap(fromChain, ChainOf(to)), overlaps) << WideToUtf8(to);
        EXPECT_EQ(ChainsOverlap(ChainOf(to), fromChain), overlaps) << WideToUtf8(to) << " (the other way round)";
    }
    EXPECT_TRUE(LiesInside(ChainOf(from + L"\\inner folder"), fromChain));
    EXPECT_FALSE(LiesInside(ChainOf(dir.Folder()), fromChain));
}

// The walk holds what it lists and never enters the folders it is told to
// avoid: the run's own, as a link or a move could put them in the tree.
TEST(TreeWalk, TheRunsOwnFoldersAreNeverEntered) {
    TTempFolder dir;
    dir.Write(L"root\\a\\x.doc", "x");
    dir.Write(L"root\\own\\y.doc", "y");
    const TFolderChain own = ChainOf(dir / L"root\\own");
    TTreeWalk walk(ExtendedPath(dir / L"root"), {own.Folders.front()});
    TTreeEntry e;
    std::map<std::wstring, TTreeEntry> seen;
    while (walk.Next(e)) {
        if (e.Relative == L"a\\x.doc") {
            // Being listed, it cannot be moved (and a link put in its place).
            EXPECT_FALSE(::MoveFileW((dir / L"root\\a").c_str(), (dir / L"moved").c_str()));
        }
        if (e.Kind != TEntryKind::Folder) seen[e.Relative] = e;
    }
    EXPECT_EQ(seen.count(L"a\\x.doc"), 1u);
    EXPECT_EQ(seen.count(L"own\\y.doc"), 0u);
    ASSERT_EQ(seen.count(L"own"), 1u);
    EXPECT_EQ(seen[L"own"].Kind, TEntryKind::Unlisted);
    EXPECT_EQ(seen[L"own"].Error, ErrorOwnFolder);
}

std::wstring PartsPath(const TTempFolder& dir) { return ExtendedPath(dir / L"dvardek-tree.parts\\"); }

TEST(TreeParts, MadeNewAndWhatAnEarlierRunLeftIsCleared) {
    TTempFolder dir;
    // As a killed run leaves it: a part, a resident's staging folder with
    // its link to the source and the plain text, a read-only file.
    const std::wstring source = dir.Write(L"source.doc", "protected original");
    const std::wstring parts = dir / L"dvardek-tree.parts\\";
    ASSERT_TRUE(WriteBytes(parts + L"p0.doc", "half"));
    ASSERT_TRUE(ForceDirectories(parts + L"~dvardek-77-1\\"));
    ASSERT_TRUE(::CreateHardLinkW((parts + L"~dvardek-77-1\\dvardek-source.doc").c_str(), source.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(parts + L"~dvardek-77-1\\dvardek-target.doc", "plain text"));
    ASSERT_TRUE(WriteBytes(parts + L"readonly.doc", "r"));
    ::SetFileAttributesW((parts + L"readonly.doc").c_str(), FILE_ATTRIBUTE_READONLY);
    {
        TPartsFolder folder;
        std::wstring why;
        ASSERT_TRUE(folder.Make(PartsPath(dir), why)) << WideToUtf8(why);
        for (const wchar_t* left : {L"p0.doc", L"~dvardek-77-1", L"readonly.doc"})
            EXPECT_FALSE(Exists(parts + left)) << WideToUtf8(left);
        EXPECT_TRUE(Exists(parts)) << "made new";
        EXPECT_EQ(ReadBytes(source), "protected original") << "the source behind the hard link untouched";
        TFileIdentity id;
        ASSERT_EQ(FileIdentity(parts, id), TIdentityStatus::Found);
        EXPECT_TRUE(id.SameFile(folder.Identity()));
        // Held for the run: nobody renames it and puts something else there.
        EXPECT_FALSE(::MoveFileW(parts.substr(0, parts.size() - 1).c_str(), (dir / L"moved").c_str()));
        // A second run on the same folder cannot take it over.
        TPartsFolder second;
        EXPECT_FALSE(second.Make(PartsPath(dir), why));
        ASSERT_TRUE(WriteBytes(parts + L"p1.doc", "part"));
    }
    EXPECT_FALSE(Exists(parts)) << "removed with the run";
}

TEST(TreeParts, WhatIsInTheWayAndNotAFolderIsRefusedAndKept) {
    TTempFolder dir;
    const std::wstring parts = dir / L"dvardek-tree.parts";
    ASSERT_TRUE(WriteBytes(parts, "someone's file"));
    TPartsFolder folder;
    std::wstring why;
    EXPECT_FALSE(folder.Make(PartsPath(dir), why));
    EXPECT_NE(why.find(L"is not a folder"), std::wstring::npos) << WideToUtf8(why);
    EXPECT_EQ(ReadBytes(parts), "someone's file");
}

TEST(TreeParts, ALinkInItsPlaceIsRefusedAndNotFollowed) {
    TTempFolder dir;
    const std::wstring parts = dir / L"dvardek-tree.parts";
    TPartsFolder folder;
    std::wstring why;
    ForceDirectories(dir / L"elsewhere\\");
    dir.Write(L"elsewhere\\keep.doc", "kept");
    if (!MakeLink(TLinkKind::Junction, parts, dir / L"elsewhere")) GTEST_SKIP() << "no junctions here (Wine)";
    EXPECT_FALSE(folder.Make(PartsPath(dir), why));
    EXPECT_NE(why.find(L"is a link"), std::wstring::npos) << WideToUtf8(why);
    EXPECT_EQ(ReadBytes(dir / L"elsewhere\\keep.doc"), "kept");
}

// Only a folder this user owns is cleared. Wine gives every file its user's
// identity as owner, so another user's folder is shown on Windows alone.
TEST(TreeParts, AFolderOfThisUsersIsOwned) {
    TTempFolder dir;
    const unique_hfile folder(::CreateFileW(dir.Folder().c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(folder);
    EXPECT_TRUE(OwnedByThisUser(folder.get()));
}

// A resident that ended leaves its staging folders; they go, and nobody
// else's (a live resident's) with them.
TEST(TreeParts, AReplacedResidentsStagingIsRemoved) {
    TTempFolder dir;
    TPartsFolder folder;
    std::wstring why;
    ASSERT_TRUE(folder.Make(PartsPath(dir), why)) << WideToUtf8(why);
    const std::wstring parts = dir / L"dvardek-tree.parts\\";
    ASSERT_TRUE(WriteBytes(parts + L"~dvardek-42-1\\dvardek-target.doc", "plain"));
    ASSERT_TRUE(WriteBytes(parts + L"~dvardek-42-2\\dvardek-source.doc", "link"));
    ASSERT_TRUE(WriteBytes(parts + L"~dvardek-420-1\\dvardek-target.doc", "another resident's"));
    ASSERT_TRUE(WriteBytes(parts + L"p0.doc", "a worker's part"));
    folder.RemoveLeftovers(42);
    // Listed by name: the folder is held without delete sharing, and Wine's
    // search shares none.
    EXPECT_FALSE(Exists(parts + L"~dvardek-42-1"));
    EXPECT_FALSE(Exists(parts + L"~dvardek-42-2"));
    EXPECT_EQ(ReadBytes(parts + L"~dvardek-420-1\\dvardek-target.doc"), "another resident's");
    EXPECT_EQ(ReadBytes(parts + L"p0.doc"), "a worker's part");
    EXPECT_EQ(folder.Remove(), 0u);
    EXPECT_FALSE(Exists(parts));
}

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
        {"someone else's there", "someone else's", false, ERROR_SUCCESS, false, "exists", "someone else's", 0},
        {"this very copy there", "plain", false, ERROR_SUCCESS, true, "", "plain", 0},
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
        EXPECT_EQ(PlaceResult(part, destination, c.replace, row), c.placed) << c.what;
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
