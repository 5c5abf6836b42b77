// The request token: the comparison of secrets, and which tokens a request
// passes with.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/Norva.Strings.h"
#include "ui/RequestToken.h"

namespace {

TEST(SameSecret, ComparesWholeTexts) {
    EXPECT_TRUE(SameSecret(L"$739048K5", L"$739048K5"));
    EXPECT_TRUE(SameSecret(L"", L""));
    EXPECT_FALSE(SameSecret(L"", L"$739048K5"));
    EXPECT_FALSE(SameSecret(L"$739048K5\0", L"$739048K"));
    EXPECT_FALSE(SameSecret(L"$739048k5", L"$739048K5"));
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

}  // namespace
