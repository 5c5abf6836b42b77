// The request texts, and requests sent to an echo request window on a
// thread of this process.
#include "tools/owner/client/OwnerRequest.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include "tests/kit/TestKit.h"

#include <cstring>
#include <nlohmann/json.hpp>

namespace {

using namespace owner;

TEST(OwnerRequest, JsonCarriesBothPathsExactly) {
    const std::wstring enc = L"C:\\문서\\\"odd\" name\\a.xls";
    const std::wstring dec = L"D:\\out\\tab\there\\ünï.xls";
    const std::wstring text = MakeRequestJson(enc, dec);
    const auto parsed = nlohmann::json::parse(WideToUtf8(text));
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed.size(), 2u);
    EXPECT_EQ(Utf8ToWide(parsed.at("EncPath").get<std::string>()), enc);
    EXPECT_EQ(Utf8ToWide(parsed.at("DecPath").get<std::string>()), dec);
    // Korean travels as UTF-16 code units, not as \u escapes.
    EXPECT_NE(text.find(L"문서"), std::wstring::npos);
}

TEST(OwnerRequest, TheTokenIsAMemberOnlyWhenGiven) {
    const auto withToken = nlohmann::json::parse(WideToUtf8(MakeRequestJson(L"a", L"b", L"0123456789abcdef")));
    EXPECT_EQ(withToken.at("Token"), "0123456789abcdef");
    EXPECT_EQ(withToken.size(), 3u);
    EXPECT_FALSE(nlohmann::json::parse(WideToUtf8(MakeRequestJson(L"a", L"b"))).contains("Token"));
}

TEST(OwnerRequest, PayloadIsUtf16WithOneClosingNul) {
    for (const std::wstring& text : {std::wstring(), std::wstring(L"{}"), std::wstring(L"{\"EncPath\":\"가\"}")}) {
        const auto bytes = PayloadBytes(text);
        ASSERT_EQ(bytes.size(), (text.size() + 1) * 2);
        std::wstring back(text.size() + 1, L'?');
        std::memcpy(back.data(), bytes.data(), bytes.size());
        EXPECT_EQ(back.back(), L'\0');
        back.pop_back();
        EXPECT_EQ(back, text);
    }
}

TEST(OwnerRequestWindow, FoundByClassTextAndProcess) {
    TEchoWindow echo;
    ASSERT_NE(echo.Hwnd(), nullptr);
    EXPECT_EQ(FindRequestWindow(::GetCurrentProcessId(), 5000), echo.Hwnd());
    EXPECT_FALSE(::IsWindowVisible(echo.Hwnd()));
}

TEST(OwnerRequestWindow, CopyDataArrivesWhole) {
    TEchoWindow echo;
    struct TCase {
        ULONG_PTR kind;
        std::vector<std::byte> bytes;
    };
    const std::vector<TCase> cases = {
        {1, PayloadBytes(MakeRequestJson(L"C:\\암호\\a.txt", L"C:\\b.txt"))},
        {0, PayloadBytes(L"x")},
        {2, {}},
        {1, {std::byte{0x7B}, std::byte{0x00}, std::byte{0x7D}}},  // odd size
        {0x7FFF, PayloadBytes(std::wstring(20000, L'가'))},
    };
    for (const auto& c : cases) {
        const LRESULT r = SendCopyData(echo.Hwnd(), c.kind, c.bytes, 10000);
        EXPECT_EQ(r, static_cast<LRESULT>(c.kind * 100000 + c.bytes.size()));
        EXPECT_EQ(echo.lastKind, c.kind);
        EXPECT_EQ(echo.lastBytes, c.bytes);
        EXPECT_EQ(echo.lastHadData, !c.bytes.empty());
    }
    const std::wstring json = MakeRequestJson(L"a", L"b");
    EXPECT_EQ(SendDecryptRequest(echo.Hwnd(), L"a", L"b", 10000), 100000 + 2 * (json.size() + 1));
    EXPECT_EQ(echo.lastBytes, PayloadBytes(json));
}

TEST(OwnerRequestWindow, FailedSendIsMinusOne) {
    {
        TEchoWindow echo;
        echo.Block();
        // The handler is held: the send gives up and says so.
        EXPECT_EQ(SendCopyData(echo.Hwnd(), 1, PayloadBytes(L"{}"), 200), kSendFailed);
        echo.Unblock();
        // The held message is still served, and the window goes on.
        EXPECT_EQ(SendCopyData(echo.Hwnd(), 1, PayloadBytes(L"{}"), 10000), 100006);
    }
    TEchoWindow gone;
    const HWND stale = gone.Hwnd();
    ::SendMessageW(stale, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(stale));
    EXPECT_EQ(SendCopyData(stale, 1, PayloadBytes(L"{}"), 1000), kSendFailed);
}

}  // namespace
