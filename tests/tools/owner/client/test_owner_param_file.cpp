// The parameter file: its keys and their JSON types, its default place, the
// file on disk, and the private folder of new ones.
#include "tools/owner/client/OwnerParamFile.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include "tests/kit/TestKit.h"

namespace {

using namespace owner;

TEST(OwnerParam, EveryKeyWithItsJsonType) {
    TOwnerParam p;
    p.Trace = true;
    p.TracePath = L"C:\\로그\\run.log";
    p.FsDir = L"C:\\fsdinitg";
    p.Type = kTypeResident;
    p.OwnerX = L"DvardekOwner-1";
    const auto j = MakeParamJson(p);
    EXPECT_EQ(j.at("Trace"), true);
    EXPECT_EQ(j.at("Type"), 1);
    EXPECT_TRUE(j.at("Type").is_number_integer());
    EXPECT_EQ(Utf8ToWide(j.at("TracePath").get<std::string>()), p.TracePath);
    EXPECT_EQ(j.at("FsDir"), "C:\\fsdinitg");
    EXPECT_EQ(j.at("OwnerX"), "DvardekOwner-1");
    EXPECT_EQ(j.at("EncPath"), "");
    EXPECT_EQ(j.at("DecPath"), "");
    // Dvardek refuses an empty token, so none is written unless set.
    EXPECT_FALSE(j.contains("RequestToken"));
    p.RequestToken = L"0123456789abcdef";
    EXPECT_EQ(MakeParamJson(p).at("RequestToken"), "0123456789abcdef");
}

TEST(OwnerParam, DefaultFileLiesBesideTheExecutable) {
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"C:\\Program Files\\Dvardek\\Dvardek.exe", L"C:\\Program Files\\Dvardek\\#fsd.dat"},
        {L"Z:/work/build/demo/Dvardek.exe", L"Z:/work/build/demo/#fsd.dat"},
        {L"C:Dvardek.exe", L"C:#fsd.dat"},
        {L"Dvardek.exe", L"#fsd.dat"},
    };
    for (const auto& [exe, expected] : cases) EXPECT_EQ(DefaultParamPath(exe), expected) << WideToUtf8(exe);
}

TEST(OwnerParamFile, Utf8WithoutBomReplacingAnOldFile) {
    TTempFolder dir;
    const std::wstring path = dir.Path() + L"#fsd.dat";
    ASSERT_TRUE(WriteTextFile(path, std::string(4096, 'x')));
    TOwnerParam p;
    p.EncPath = L"C:\\문서\\보고서.txt";
    p.DecPath = L"C:\\out.txt";
    ASSERT_TRUE(WriteParamFile(path, MakeParamJson(p)));
    const std::string bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(bytes.front(), '{');
    const auto j = nlohmann::json::parse(bytes);
    EXPECT_EQ(Utf8ToWide(j.at("EncPath").get<std::string>()), p.EncPath);
    EXPECT_NE(bytes.find("\xEB\xAC\xB8\xEC\x84\x9C"), std::string::npos);  // "문서" in UTF-8
}

TEST(OwnerParamFile, UnwritablePlaceFails) {
    TTempFolder dir;
    EXPECT_FALSE(WriteParamFile(dir.Path() + L"no such folder\\#fsd.dat", MakeParamJson({})));
}

// The private folder: new absolute paths in one folder, and the descriptor
// it is given checked as an object. Wine 8 neither stores nor enforces a
// folder's access list, so what the folder holds cannot be read back here.
TEST(OwnerParamFile, PrivatePathsAreNewAndAbsolute) {
    const std::wstring a = PrivateParamPath(), b = PrivateParamPath();
    EXPECT_NE(a, b);
    const std::wstring folder = PrivateParamFolder();
    EXPECT_EQ(a.rfind(folder, 0), 0u);
    EXPECT_EQ(folder.substr(1, 2), L":\\") << "absolute: Dvardek's working folder must not matter";
    EXPECT_TRUE(::GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(OwnerParamFile, ThePrivateFolderGrantsThisUserAlone) {
    const TLocalMemory sd = OwnerOnlyDescriptor();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd.get(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from the parent folder";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd.get(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    HANDLE rawToken = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken));
    const unique_handle token(rawToken);
    std::vector<std::byte> user(256);
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    EXPECT_TRUE(::EqualSid(const_cast<DWORD*>(&allowed->SidStart), reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
}

}  // namespace
