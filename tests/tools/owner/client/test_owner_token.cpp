// The request token made for each resident start.
#include "tools/owner/client/OwnerToken.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace owner;

// 128 random bits, as 32 lower-case hexadecimal digits; a new one each time.
TEST(OwnerToken, TokensAreFreshAndLongEnough) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 50; ++i) {
        const std::wstring token = MakeRequestToken();
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of(L"0123456789abcdef"), std::wstring::npos) << WideToUtf8(token);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
