#include <gtest/gtest.h>

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "tests/kit/Links.h"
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

// A link counts as what its target is; a link to nothing is nothing.
TEST(FileTests, FollowLinks) {
    struct TCase {
        TLinkKind kind;
        const wchar_t* target;  // under the test folder
        bool file, folder;
    };
    const TCase cases[] = {
        {TLinkKind::FileSymlink, L"file.txt", true, false},
        {TLinkKind::FileSymlink, L"gone.txt", false, false},
        // Made as a file link, it still leads to a folder: the target decides.
        {TLinkKind::FileSymlink, L"folder", false, true},
        {TLinkKind::FolderSymlink, L"folder", false, true},
        {TLinkKind::FolderSymlink, L"gone", false, false},
        {TLinkKind::Junction, L"folder", false, true},
        {TLinkKind::Junction, L"gone", false, false},
    };
    TTempFolder tmp;
    tmp.Write(L"file.txt", "x");
    ForceDirectories(tmp / L"folder");
    int made = 0, n = 0;
    for (const TCase& c : cases) {
        const std::wstring link = tmp / (L"link" + std::to_wstring(++n));
        if (!MakeLink(c.kind, link, tmp / c.target)) continue;
        ++made;
        SCOPED_TRACE(std::string(LinkKindName(c.kind)) + " to " + WideToUtf8(c.target));
        EXPECT_EQ(FileExists(link), c.file);
        EXPECT_EQ(DirectoryExists(link), c.folder);
    }
    if (made == 0) GTEST_SKIP() << "this system makes no links (Wine 8 does not)";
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
    int made = 0;
    for (const TLinkKind kind : {TLinkKind::FolderSymlink, TLinkKind::Junction}) {
        SCOPED_TRACE(LinkKindName(kind));
        TTempFolder tmp;
        const std::wstring outside = tmp.Write(L"outside\\precious.txt", "keep me");
        tmp.Write(L"t\\a.txt", "1");
        if (!MakeLink(kind, tmp / L"t\\link", tmp / L"outside")) continue;
        ++made;
        EXPECT_TRUE(DeleteDir(tmp / L"t", false, nullptr));
        EXPECT_TRUE(FileExists(outside));
        EXPECT_FALSE(DirectoryExists(tmp / L"t"));
    }
    if (made == 0) GTEST_SKIP() << "this system makes no folder links (Wine 8 does not)";
}

}  // namespace

namespace {

// The wide calls take a long path in its extended form; a short one, or one
// that already has a prefix, stays as it is.
TEST(WidePathForm, ExtendsOnlyALongPath) {
    const std::wstring deep(300, L'a');
    struct TCase {
        std::wstring path, form;
    };
    const TCase cases[] = {
        {L"C:\\short\\file.txt", L"C:\\short\\file.txt"},
        {L"relative.txt", L"relative.txt"},
        {L"", L""},
        {L"C:\\" + deep, L"\\\\?\\C:\\" + deep},
        {L"C:\\x\\..\\" + deep, L"\\\\?\\C:\\" + deep},  // the full form, resolved
        {L"\\\\server\\share\\" + deep, L"\\\\?\\UNC\\server\\share\\" + deep},
        {L"\\\\?\\C:\\" + deep, L"\\\\?\\C:\\" + deep},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path.size());
        EXPECT_EQ(WidePathForm(c.path), c.form);
    }
    EXPECT_EQ(FullPathLength(L"C:\\" + deep), deep.size() + 3);
    TTempFolder tmp;
    const std::wstring file = tmp / (std::wstring(200, L'b') + L"\\" + std::wstring(100, L'c') + L".txt");
    ASSERT_TRUE(::CreateDirectoryW(WidePathForm(tmp / std::wstring(200, L'b')).c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(file, "deep"));
    EXPECT_TRUE(FileExists(file));
    TFileIdentity identity;
    EXPECT_EQ(FileIdentity(file, identity), TIdentityStatus::Found);
}

}  // namespace
