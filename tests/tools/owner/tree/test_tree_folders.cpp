// The folders a worker holds on the way to its files, made and kept in
// place, a link on the way refused, and each run's private work folder.
#include "tests/kit/Links.h"
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeFolders.h"
#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

namespace {

using namespace owner::tree;

TEST(TreeFolders, HeldFoldersAreMadeAndKeptInPlace) {
    TTempFolder dir;
    THeldPath held(ExtendedPath(dir.Path()));
    TFolderRefusal refusal;
    ASSERT_TRUE(held.Hold(L"a\\b\\c", true, refusal)) << WideToUtf8(refusal.Detail);
    EXPECT_TRUE(Exists(dir / L"a\\b\\c"));
    // Held without delete sharing: nobody moves a folder on the way away
    // (and a junction in its place) while the job runs.
    EXPECT_FALSE(::MoveFileW((dir / L"a\\b").c_str(), (dir / L"moved").c_str()));
    ASSERT_TRUE(held.Hold(L"a\\x", true, refusal));
    EXPECT_TRUE(::MoveFileW((dir / L"a\\b").c_str(), (dir / L"moved").c_str())) << "let go when the job moved on";
    held.Release();
    EXPECT_FALSE(held.Hold(L"missing", false, refusal));
    EXPECT_EQ(refusal.Name, "folder-failed");
    EXPECT_FALSE(Exists(dir / L"missing"));
    EXPECT_EQ(FolderOf(L"a\\b\\c.doc"), L"a\\b");
    EXPECT_EQ(FolderOf(L"c.doc"), L"");
    EXPECT_TRUE(MakeFolder(ExtendedPath(dir / L"made"), refusal));
    EXPECT_TRUE(MakeFolder(ExtendedPath(dir / L"made"), refusal)) << "found made is as good";
}

// Wine makes no junctions; on Windows the folder is refused.
TEST(TreeFolders, ALinkOnTheWayIsRefused) {
    TTempFolder dir;
    ForceDirectories(dir / L"elsewhere\\");
    if (!MakeLink(TLinkKind::Junction, dir / L"to\\j", dir / L"elsewhere"))
        GTEST_SKIP() << "no junctions here (Wine): shown by the unit test of NatureOf";
    THeldPath held(ExtendedPath(dir / L"to\\"));
    TFolderRefusal refusal;
    EXPECT_FALSE(held.Hold(L"j", true, refusal));
    EXPECT_EQ(refusal.Name, "link-on-the-way");
    EXPECT_FALSE(MakeFolder(ExtendedPath(dir / L"to\\j"), refusal));
}

// A run's work folder is new and private; what a killed run left is removed
// by the next one, a live run's never.
TEST(TreeFolders, EachRunsWorkFolderIsNewAndPrivate) {
    const std::wstring killed = owner::PrivateParamFolder() + L"tree-killed-run\\";
    ASSERT_TRUE(WriteBytes(killed + L"r0-1.log", "log"));
    ASSERT_TRUE(WriteBytes(killed + L"run.lock", ""));  // no longer held by anyone
    std::wstring first;
    {
        TWorkFolder a;
        first = a.Path();
        EXPECT_EQ(first.rfind(owner::PrivateParamFolder(), 0), 0u) << WideToUtf8(first);
        EXPECT_FALSE(Exists(killed)) << "a killed run's folder is removed";
        TWorkFolder b;
        EXPECT_NE(b.Path(), first);
        EXPECT_TRUE(Exists(first)) << "a live run's folder is kept";
    }
    EXPECT_FALSE(Exists(first)) << "removed with its run";
}

}  // namespace
