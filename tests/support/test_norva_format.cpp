#include "support/Norva.Format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TFormatCase {
    const wchar_t* format;
    std::vector<TFormatArg> args;
    const wchar_t* expected;
};

// Runs Format on a vector by building the initializer list it takes.
std::wstring FormatVec(const wchar_t* fmt, const std::vector<TFormatArg>& a) {
    switch (a.size()) {
        case 0: return Format(fmt, {});
        case 1: return Format(fmt, {a[0]});
        case 2: return Format(fmt, {a[0], a[1]});
        case 3: return Format(fmt, {a[0], a[1], a[2]});
        default: return Format(fmt, {a[0], a[1], a[2], a[3]});
    }
}

TEST(Format, DirectivesFillTheirValues) {
    const std::vector<TFormatCase> cases = {
        {L"plain text", {}, L"plain text"},
        {L"", {}, L""},
        {L"%s", {L"abc"}, L"abc"},
        {L"%s", {L""}, L""},
        {L"[%s] %d", {L"파수DRM 복호화 성공", 26}, L"[파수DRM 복호화 성공] 26"},
        {L"%d", {-2147483647 - 1}, L"-2147483648"},
        {L"%d", {-9223372036854775807LL - 1}, L"-9223372036854775808"},
        {L"%d", {0}, L"0"},
        {L"%u", {4294967295u}, L"4294967295"},
        {L"%x|%X", {255, 255}, L"ff|FF"},
        {L"%S %D %U", {L"a", -1, 7}, L"a -1 7"},
        {L"100%%", {}, L"100%"},
        {L"%%s %s", {L"x"}, L"%s x"},
        {L"%5d|%-5d|%05d|%05d", {42, 42, 42, -42}, L"   42|42   |00042|-0042"},
        {L"%.3d|%.3d", {7, -7}, L"007|-007"},
        {L"%6s|%-6s|%.2s|%2s", {L"ab", L"ab", L"abcdef", L"abcdef"}, L"    ab|ab    |ab|abcdef"},
        {L"%s=%s", {L"%d", L"\"q\""}, L"%d=\"q\""},
        // Values beyond the last directive are ignored.
        {L"%d", {1, 2, L"three"}, L"1"},
        {L"none", {L"unused"}, L"none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format #" << (&c - cases.data()));
        EXPECT_EQ(FormatVec(c.format, c.args), c.expected);
    }
}

TEST(Format, MisfitsRaiseEConvertErrorNamingTheFault) {
    struct TBad {
        const wchar_t* format;
        std::vector<TFormatArg> args;
        const char* mentions;
    };
    const std::vector<TBad> cases = {
        {L"%d", {L"text"}, "%d expects an integer, argument 1 is text"},
        {L"%s %s", {L"a", 5}, "%s expects text, argument 2 is an integer"},
        {L"%x", {L"ff"}, "%x expects an integer"},
        {L"%s %d", {L"only one"}, "%d has no argument (1 given)"},
        {L"%s", {}, "%s has no argument (0 given)"},
        {L"%u", {-1}, "%u expects a value of 0 or more, argument 1 is -1"},
        {L"%x", {-255}, "expects a value of 0 or more"},
        {L"%f", {1}, "unknown directive %f at position 1"},
        {L"ab %q", {1}, "unknown directive %q at position 4"},
        {L"50%", {}, "unfinished directive at position 3"},
        {L"%-5", {1}, "unfinished directive"},
        {L"%99999d", {1}, "width too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bad format #" << (&c - cases.data()));
        try {
            (void)FormatVec(c.format, c.args);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
    }
}

TEST(Format, ErrorMessageCarriesTheFormatAsUtf8) {
    try {
        (void)Format(L"복호화 %d", {L"x"});
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Format \"\xEB\xB3\xB5\xED\x98\xB8\xED\x99\x94 %d\": ", 0), 0u) << e.what();
    }
}

TEST(Format, AcceptsTheCommonIntegerTypes) {
    const size_t sz = 12;
    const long l = -3;
    const unsigned long ul = 4;
    const long long ll = 1LL << 40;
    EXPECT_EQ(Format(L"%u %d %u %d", {sz, l, ul, ll}), L"12 -3 4 1099511627776");
    const std::wstring w = L"w";
    const std::wstring_view v = L"v";
    EXPECT_EQ(Format(L"%s%s%s", {w, v, static_cast<const wchar_t*>(nullptr)}), L"wv");
}

}  // namespace
