#include <gtest/gtest.h>

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

TEST(FileTests, TellFilesFromFolders) {
    TTempFolder tmp;
    const std::wstring file = tmp.Write(L"a.txt", "x");
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_TRUE(DirectoryExists(tmp.Path()));
    EXPECT_FALSE(FileExists(tmp.Path()));
    EXPECT_FALSE(FileExists(tmp / L"missing"));
    EXPECT_FALSE(FileExists(L""));
    EXPECT_FALSE(DirectoryExists(L""));
}

TEST(ForceDirectories, CreatesEveryMissingParent) {
    TTempFolder tmp;
    EXPECT_TRUE(ForceDirectories(tmp / L"a\\b\\c\\"));
    EXPECT_TRUE(DirectoryExists(tmp / L"a\\b\\c"));
    EXPECT_TRUE(ForceDirectories(tmp / L"a\\b"));  // already there
    tmp.Write(L"file", "x");
    EXPECT_FALSE(ForceDirectories(tmp / L"file\\sub"));
}

TEST(DeleteDir, RemovesAWholeTree) {
    TTempFolder tmp;
    tmp.Write(L"t\\a.txt", "1");
    tmp.Write(L"t\\x\\y\\b.txt", "2");
    EXPECT_TRUE(DeleteDir(tmp / L"t", false, nullptr));
    EXPECT_FALSE(DirectoryExists(tmp / L"t"));
}

TEST(DeleteDir, FailsOnAPathThatDoesNotExistOrIsEmpty) {
    TTempFolder tmp;
    EXPECT_FALSE(DeleteDir(tmp / L"missing", false, nullptr));
    EXPECT_FALSE(DeleteDir(L"", false, nullptr));
}

TEST(DeleteDir, AReadOnlyFileKeepsItsFoldersUnlessClearReadOnly) {
    TTempFolder tmp;
    const std::wstring ro = tmp.Write(L"t\\keep\\deep\\ro.txt", "r");
    tmp.Write(L"t\\other\\gone.txt", "g");
    ASSERT_TRUE(::SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_FALSE(DeleteDir(tmp / L"t", false, nullptr));
    EXPECT_TRUE(FileExists(ro));
    EXPECT_FALSE(DirectoryExists(tmp / L"t\\other"));

    EXPECT_TRUE(DeleteDir(tmp / L"t", true, nullptr));
    EXPECT_FALSE(DirectoryExists(tmp / L"t"));
}

TEST(DeleteDir, ExclusionsMatchNamesInAnyCaseAtAnyDepth) {
    TTempFolder tmp;
    tmp.Write(L"t\\Keep.TXT", "1");
    tmp.Write(L"t\\sub\\keep.txt", "2");
    tmp.Write(L"t\\sub\\drop.txt", "3");
    tmp.Write(L"t\\Saved\\inner.txt", "4");
    tmp.Write(L"t\\other\\drop.txt", "5");
    TStringList excludes;
    excludes.Add(L"KEEP.TXT");
    excludes.Add(L"SAVED\\");

    EXPECT_FALSE(DeleteDir(tmp / L"t", false, &excludes));
    EXPECT_FALSE(excludes.CaseSensitive);  // the change stays on the caller's list
    EXPECT_TRUE(FileExists(tmp / L"t\\Keep.TXT"));
    EXPECT_TRUE(FileExists(tmp / L"t\\sub\\keep.txt"));
    EXPECT_FALSE(FileExists(tmp / L"t\\sub\\drop.txt"));
    EXPECT_TRUE(FileExists(tmp / L"t\\Saved\\inner.txt"));
    EXPECT_FALSE(DirectoryExists(tmp / L"t\\other"));
}

TEST(DeleteDir, NeverFollowsALinkOutOfTheTree) {
    TTempFolder tmp;
    const std::wstring outside = tmp.Write(L"outside\\precious.txt", "keep me");
    tmp.Write(L"t\\a.txt", "1");
    if (!::CreateSymbolicLinkW((tmp / L"t\\link").c_str(), (tmp / L"outside").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "this system cannot create a folder link (error " << ::GetLastError() << ")";
    const DWORD attributes = ::GetFileAttributesW((tmp / L"t\\link").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the link was reported made but is not there (Wine 8 does this)";

    EXPECT_TRUE(DeleteDir(tmp / L"t", false, nullptr));
    EXPECT_TRUE(FileExists(outside));
    EXPECT_FALSE(DirectoryExists(tmp / L"t"));
}

}  // namespace
