#include <gtest/gtest.h>

#include "support/Norva.Files.h"
#include "support/Norva.SecureFolder.h"
#include "tests/kit/Links.h"
#include "tests/kit/TestKit.h"

namespace {

TEST(MakePrivateFolder, IsMadeNewWithAnOwnerOnlyProtectedListAndHeld) {
    TSecurityRecorder recorder;
    TTempFolder tmp;
    unique_hfile folder;
    ASSERT_EQ(MakePrivateFolder(tmp / L"private\\", folder), 0u);
    EXPECT_TRUE(folder);
    EXPECT_TRUE(DirectoryExists(tmp / L"private"));

    ASSERT_EQ(recorder.made.size(), 1u);
    const TFolderMade& seen = recorder.made[0];
    EXPECT_EQ(seen.name, L"\\??\\" + tmp / L"private");
    EXPECT_EQ(seen.disposition, 2u);  // create, never open what is there
    EXPECT_TRUE(seen.options & FILE_DIRECTORY_FILE);
    EXPECT_TRUE(seen.options & FILE_OPEN_REPARSE_POINT);
    // No DELETE of its own: Windows opens the folder a file is linked or
    // renamed into sharing reading and writing only.
    EXPECT_FALSE(seen.access & DELETE);
    EXPECT_FALSE(seen.share & FILE_SHARE_DELETE);
    EXPECT_TRUE(seen.control & SE_DACL_PROTECTED);
    ASSERT_TRUE(seen.bDacl);
    ASSERT_EQ(seen.aces.size(), 1u);
    EXPECT_EQ(seen.aces[0].Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(seen.aces[0].Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(seen.aces[0].Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
    EXPECT_EQ(seen.sids[0], TSecurityRecorder::TokenUserSid());

    // Held: it can be neither renamed nor deleted by path.
    EXPECT_FALSE(::MoveFileW((tmp / L"private").c_str(), (tmp / L"moved").c_str()));
    EXPECT_FALSE(::RemoveDirectoryW((tmp / L"private").c_str()));
    // What staging does in it: a hard link made and a file renamed in and out.
    const std::wstring source = tmp.Write(L"source.fsd", "protected");
    EXPECT_TRUE(::CreateHardLinkW((tmp / L"private\\link.fsd").c_str(), source.c_str(), nullptr));
    const std::wstring written = tmp.Write(L"private\\written.tmp", "plain");
    EXPECT_TRUE(::MoveFileW(written.c_str(), (tmp / L"private\\result.txt").c_str()));
    EXPECT_TRUE(::MoveFileW((tmp / L"private\\result.txt").c_str(), (tmp / L"result.txt").c_str()));
    EXPECT_TRUE(DirectoryExists(tmp / L"private"));
    EXPECT_EQ(RemoveHeldFolder(folder, tmp / L"private"), 0u);
    EXPECT_FALSE(DirectoryExists(tmp / L"private"));
}

TEST(MakePrivateFolder, RefusesAnythingAlreadyThere) {
    TTempFolder tmp;
    tmp.Write(L"file", "x");
    ASSERT_TRUE(::CreateDirectoryW((tmp / L"folder").c_str(), nullptr));
    for (const wchar_t* name : {L"file", L"folder"}) {
        SCOPED_TRACE(testing::Message() << name);
        unique_hfile folder;
        EXPECT_EQ(MakePrivateFolder(tmp / name, folder), static_cast<unsigned long>(ERROR_ALREADY_EXISTS));
        EXPECT_FALSE(folder);
    }
    unique_hfile folder;
    EXPECT_NE(MakePrivateFolder(tmp / L"missing\\below", folder), 0u);
    EXPECT_FALSE(DirectoryExists(tmp / L"missing"));
}

TEST(HoldFolder, HoldsAFolderAndRefusesAFileOrNothing) {
    TTempFolder tmp;
    const std::wstring file = tmp.Write(L"file", "x");
    unique_hfile folder;
    EXPECT_EQ(HoldFolder(tmp.Folder(), folder), 0u);
    EXPECT_TRUE(folder);
    EXPECT_EQ(HoldFolder(file, folder), static_cast<unsigned long>(ERROR_DIRECTORY));
    EXPECT_FALSE(folder);
    EXPECT_NE(HoldFolder(tmp / L"missing", folder), 0u);
    EXPECT_FALSE(folder);
}

TEST(RemoveHeldFolder, RemovesATreeWithReadOnlyEntriesAndLeavesALinkedFileAsItWas) {
    TTempFolder tmp;
    unique_hfile folder;
    ASSERT_EQ(MakePrivateFolder(tmp / L"stage", folder), 0u);
    tmp.Write(L"stage\\a.txt", "a");
    const std::wstring readOnly = tmp.Write(L"stage\\sub\\deeper\\ro.txt", "r");
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW((tmp / L"stage\\sub").c_str(), FILE_ATTRIBUTE_READONLY));
    // A document linked in, whose read-only mark is its own and stays.
    const std::wstring source = tmp.Write(L"source.fsd", "protected");
    ASSERT_TRUE(::CreateHardLinkW((tmp / L"stage\\link.fsd").c_str(), source.c_str(), nullptr));
    ASSERT_TRUE(::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(RemoveHeldFolder(folder, tmp / L"stage"), 0u);
    EXPECT_FALSE(folder);
    EXPECT_FALSE(DirectoryExists(tmp / L"stage"));
    EXPECT_EQ(ReadBytes(source), "protected");
    EXPECT_TRUE(::GetFileAttributesW(source.c_str()) & FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(EmptyHeldFolder, DeletesLinksAsLinksAndLeavesTheirTargets) {
    int made = 0;
    for (const TLinkKind kind : {TLinkKind::FileSymlink, TLinkKind::FolderSymlink, TLinkKind::Junction}) {
        SCOPED_TRACE(LinkKindName(kind));
        TTempFolder tmp;
        const std::wstring precious = tmp.Write(L"outside\\precious.txt", "keep me");
        unique_hfile folder;
        ASSERT_EQ(MakePrivateFolder(tmp / L"stage", folder), 0u);
        const std::wstring target = kind == TLinkKind::FileSymlink ? precious : tmp / L"outside";
        if (!MakeLink(kind, tmp / L"stage\\link", target)) continue;
        ++made;
        EXPECT_EQ(EmptyHeldFolder(folder.get(), tmp / L"stage"), 0u);
        EXPECT_EQ(::GetFileAttributesW((tmp / L"stage\\link").c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(ReadBytes(precious), "keep me");
        EXPECT_EQ(RemoveHeldFolder(folder, tmp / L"stage"), 0u);
    }
    if (made == 0) GTEST_SKIP() << "this system makes no links (Wine 8 does not)";
}

TEST(TakeFolderRights, DropsTheFilesOwnEntriesAndTakesTheFoldersInheritableOnes) {
    TSecurityRecorder recorder;
    TTempFolder tmp;
    const std::wstring file = tmp.Write(L"plain.docx", "plain");
    EXPECT_EQ(TakeFolderRights(file), 0u);
    ASSERT_EQ(recorder.rights.size(), 1u);
    const TRightsSet& rights = recorder.rights[0];
    EXPECT_EQ(rights.file, file);
    EXPECT_EQ(rights.type, SE_FILE_OBJECT);
    // The list alone, not protected, so the folder's inheritable entries come in.
    EXPECT_EQ(rights.info, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION |
                                                             UNPROTECTED_DACL_SECURITY_INFORMATION));
    EXPECT_TRUE(rights.bDacl);
    EXPECT_EQ(rights.aceCount, 0u);
    EXPECT_FALSE(rights.bOwner || rights.bGroup || rights.bSacl);
    EXPECT_EQ(ReadBytes(file), "plain");
}

}  // namespace
