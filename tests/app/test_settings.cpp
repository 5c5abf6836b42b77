// The settings file: every key, its default, and how each value is read.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/Settings.h"
#include "tests/kit/TestKit.h"

namespace {

TEST(LoadSettings, ReadsEveryKeyAndFallsBackToTheDefaults) {
    TTempFolder tmp;
    TDvardekSettings s = LoadSettings(tmp / L"missing.ini", tmp.Path());
    EXPECT_EQ(s.AccessCode, L"$739048K5");
    EXPECT_EQ(s.SelfTestBase, tmp.Path());
    EXPECT_FALSE(s.AllowLowIntegritySenders);
    EXPECT_TRUE(s.SelfTest);

    WriteBytes(tmp / L"Dvardek.ini",
               "[Dvardek]\r\nAccessCode=new code\r\nSelfTestBase=C:\\tests\r\nAllowLowIntegritySenders=1\r\n"
               "SelfTest=0\r\n");
    s = LoadSettings(tmp / L"Dvardek.ini", tmp.Path());
    EXPECT_EQ(s.AccessCode, L"new code");
    EXPECT_EQ(s.SelfTestBase, L"C:\\tests\\");
    EXPECT_TRUE(s.AllowLowIntegritySenders);
    EXPECT_FALSE(s.SelfTest);
}

// LibraryPath: folders separated by ";", blanks around each cut, empty
// entries dropped; missing or empty: none.
TEST(LoadSettings, LibraryPathIsAListOfFolders) {
    TTempFolder tmp;
    const std::pair<const char*, std::vector<std::wstring>> cases[] = {
        {nullptr, {}},
        {"", {}},
        {"C:\\Vendor\\bin", {L"C:\\Vendor\\bin"}},
        {" C:\\Program Files\\Vendor ; ;D:\\x\\;", {L"C:\\Program Files\\Vendor", L"D:\\x\\"}},
        {"relative", {L"relative"}},
    };
    int n = 0;
    for (const auto& [value, folders] : cases) {
        SCOPED_TRACE(value ? value : "(no key)");
        const std::wstring ini = tmp / (L"Dvardek" + std::to_wstring(++n) + L".ini");
        WriteBytes(ini, value ? std::string("[Dvardek]\r\nLibraryPath=") + value + "\r\n" : std::string("[Dvardek]\r\n"));
        EXPECT_EQ(LoadSettings(ini, tmp.Path()).LibraryPath, folders);
    }
}

// Only 1 keeps the self-test on once the key is given: a misspelt attempt to
// turn it off turns it off.
TEST(LoadSettings, SelfTestOnlyForOne) {
    TTempFolder tmp;
    const std::pair<const char*, bool> cases[] = {{"1", true}, {"0", false}, {"", false}, {"off", false}, {"yes", false}};
    int n = 0;
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value);
        const std::wstring ini = tmp / (L"Dvardek" + std::to_wstring(++n) + L".ini");
        WriteBytes(ini, std::string("[Dvardek]\r\nSelfTest=") + value + "\r\n");
        EXPECT_EQ(LoadSettings(ini, tmp.Path()).SelfTest, on);
    }
}

// Only "0" turns either off: a missing key, an empty value or any other text
// keeps short names and staging.
TEST(LoadSettings, StagedNamesTurnedOffWithZeroOnly) {
    TTempFolder tmp;
    const std::pair<const char*, bool> cases[] = {
        {nullptr, true}, {"0", false}, {"1", true}, {"", true}, {"off", true}, {"00", true}};
    int n = 0;
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value ? value : "<no key>");
        const std::wstring ini = tmp / (L"Dvardek" + std::to_wstring(++n) + L".ini");
        WriteBytes(ini, value ? std::string("[Dvardek]\r\nShortNames=") + value + "\r\nStageNames=" + value + "\r\n"
                              : std::string("[Dvardek]\r\nSelfTest=1\r\n"));
        const TDvardekSettings s = LoadSettings(ini, tmp.Path());
        EXPECT_EQ(s.ShortNames, on);
        EXPECT_EQ(s.StageNames, on);
        const TNameRules rules = NameRules(s);
        EXPECT_EQ(rules.bShortNames, on);
        EXPECT_EQ(rules.bStageNames, on);
    }
}

}  // namespace
