// Decoding of the copy-data payload, without a window.
#include <gtest/gtest.h>

#include "support/Norva.Json.h"
#include "support/Norva.Strings.h"
#include "ui/CopyDataRequest.h"

namespace {

struct PayloadCase {
    std::wstring block;   // the data block as code units
    DWORD cbData;         // its declared size
    std::wstring expected;
};

class PayloadTextTable : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(PayloadTextTable, ReadsWithinTheBlockUpToTheFirstNul) {
    const PayloadCase& c = GetParam();
    EXPECT_EQ(PayloadText(c.block.data(), c.cbData), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadTextTable,
    ::testing::Values(PayloadCase{std::wstring(L"abc\0", 4), 8, L"abc"},   // n units and a closing NUL
                      PayloadCase{L"abcdef", 6, L"abc"},                  // no NUL: exactly the block
                      PayloadCase{L"abcdef", 7, L"abc"},                  // odd size: the last byte is not read
                      PayloadCase{L"abcdef", 1, L""},
                      PayloadCase{L"abcdef", 0, L""},
                      PayloadCase{std::wstring(L"a\0bc", 4), 8, L"a"}));

TEST(PayloadText, ANullBlockIsEmptyText) { EXPECT_EQ(PayloadText(nullptr, 64), L""); }

TEST(PayloadText, ABlockAboveTheBoundIsRefusedUnread) {
    EXPECT_THROW((void)PayloadText(nullptr, MaxPayloadBytes + 1), EPayloadTooLarge);
    const std::wstring big(MaxPayloadBytes / 2, L'x');
    EXPECT_EQ(PayloadText(big.data(), MaxPayloadBytes).size(), MaxPayloadBytes / 2);
}

struct RequestCase {
    const wchar_t* payload;
    const wchar_t* enc;
    const wchar_t* dec;
};

class ParseDecryptRequestTable : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ParseDecryptRequestTable, ReadsBothPathsExactly) {
    const TDecryptRequest r = ParseDecryptRequest(GetParam().payload);
    EXPECT_EQ(r.EncPath, GetParam().enc);
    EXPECT_EQ(r.DecPath, GetParam().dec);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDecryptRequestTable,
    ::testing::Values(RequestCase{LR"({"EncPath":"C:\\a b\\x.doc","DecPath":" y "})", L"C:\\a b\\x.doc", L" y "},
                      RequestCase{LR"({"EncPath":"a","DecPath":"b"} trailing junk)", L"a", L"b"},
                      RequestCase{LR"({"encpath":"a","DecPath":"b"})", L"", L"b"},
                      RequestCase{LR"({"EncPath":1,"DecPath":null})", L"", L""},
                      RequestCase{LR"(["EncPath","a"])", L"", L""},
                      RequestCase{LR"("EncPath")", L"", L""},
                      RequestCase{L"{\"EncPath\":\"파수 문서.xls\"}", L"파수 문서.xls", L""},
                      // A lone surrogate cannot name a file: it reads as U+FFFD.
                      RequestCase{L"{\"EncPath\":\"a\xD800\"}", L"a\xFFFD", L""},
                      RequestCase{L"", L"", L""}));

TEST(ParseDecryptRequest, ReadsTheTokenOnlyWhenThereIsOne) {
    struct TCase {
        const wchar_t* payload;
        std::optional<std::wstring> token;
    };
    const TCase cases[] = {
        {LR"({"EncPath":"a"})", std::nullopt},
        {LR"({"EncPath":"a","Token":"0123456789abcdef"})", L"0123456789abcdef"},
        {LR"({"Token":""})", L""},
        {LR"({"Token":12})", L""},  // present but no string: never the right token
        {LR"({"token":"0123456789abcdef"})", std::nullopt},
        {LR"(["Token","0123456789abcdef"])", std::nullopt},
        {L"", std::nullopt},
    };
    for (const TCase& c : cases) EXPECT_EQ(ParseDecryptRequest(c.payload).Token, c.token) << WideToUtf8(c.payload);
}

TEST(CheckRequestToken, OnlyTheWholeTokenPasses) {
    const std::wstring token = L"0123456789abcdef";
    struct TCase {
        TRequestToken required;
        std::optional<std::wstring> given;
        TTokenCheck expected;
    };
    const TCase cases[] = {
        {std::nullopt, std::nullopt, TTokenCheck::Accepted},
        {std::nullopt, L"anything", TTokenCheck::Accepted},
        {token, token, TTokenCheck::Accepted},
        {token, std::nullopt, TTokenCheck::Missing},
        {token, L"", TTokenCheck::Wrong},
        {token, token.substr(0, 15), TTokenCheck::Wrong},
        {token, token + L"0", TTokenCheck::Wrong},
        {token, L"0123456789ABCDEF", TTokenCheck::Wrong},
        {token, std::wstring(L"0123456789abcdef\0", 17), TTokenCheck::Wrong},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.given ? WideToUtf8(*c.given) : "<none>");
        EXPECT_EQ(CheckRequestToken(c.required, c.given), c.expected);
    }
}

TEST(ParseDecryptRequest, TextThatDoesNotParseRaises) {
    for (const wchar_t* text : {L"{\"EncPath\":\"a\"", L"   ", L"EncPath=a"})
        EXPECT_THROW((void)ParseDecryptRequest(text), EJsonParseError);
}

}  // namespace
