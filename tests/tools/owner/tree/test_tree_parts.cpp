// The private folder of partial copies: made new, an earlier run's cleared
// through handles, what is not this user's or not a folder refused, a
// replaced resident's staging removed.
#include "tests/kit/Links.h"
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreeParts.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;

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

}  // namespace
