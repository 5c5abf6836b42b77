#include <gtest/gtest.h>

#include "support/Norva.Strings.h"

namespace {

std::vector<std::wstring> Entries(const TStringList& list) {
    std::vector<std::wstring> out;
    for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
    return out;
}

struct SplitCase {
    const wchar_t* text;
    const wchar_t* delimiter;
    bool keepEmpty, skipDup;
    std::vector<std::wstring> expected;
};

class SplitStringTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStringTable, GivesTrimmedFieldsAtTheirPositions) {
    const SplitCase& c = GetParam();
    TStringList list;
    list.Add(L"stale");
    const int n = SplitString(c.text, c.delimiter, list, c.keepEmpty, c.skipDup, true);
    EXPECT_EQ(n, static_cast<int>(c.expected.size()));
    EXPECT_EQ(Entries(list), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitStringTable,
    ::testing::Values(
        // The options the header split uses: keep empty, keep duplicates.
        SplitCase{L"", L";", true, false, {L""}},
        SplitCase{L"  alone\t", L";", true, false, {L"alone"}},
        SplitCase{L"a; ;c;", L";", true, false, {L"a", L"", L"c", L""}},
        SplitCase{L"a;;b", L";", true, false, {L"a", L"", L"b"}},
        SplitCase{L"\x01 in side \r\n;x", L";", true, false, {L"in side", L"x"}},
        SplitCase{L"d;d;d", L";", true, false, {L"d", L"d", L"d"}},
        // Empty fields dropped, the last piece included.
        SplitCase{L"a; ;b;  ", L";", false, false, {L"a", L"b"}},
        SplitCase{L"", L";", false, false, {}},
        // Duplicates dropped; the last piece is trimmed before the test.
        SplitCase{L"x;y;x; y ", L";", true, true, {L"x", L"y"}},
        SplitCase{L";;", L";", true, true, {L"", L"", L""}},
        // A delimiter of several characters splits only as a whole.
        SplitCase{L"a:b::c", L"::", true, false, {L"a:b", L"c"}},
        // An empty delimiter never occurs: the whole text is one piece.
        SplitCase{L" a;b ", L"", true, false, {L"a;b"}}));

TEST(SplitString, WithoutClearFirstCountsWhatTheListHeld) {
    TStringList list;
    list.Add(L"1");
    list.Add(L"2");
    list.Add(L"3");
    EXPECT_EQ(SplitString(L"four", L";", list, true, false, false), 4);
    EXPECT_EQ(list[3], L"four");
}

TEST(SplitString, SkipDuplicatesUsesTheListsComparison) {
    TStringList list;
    list.CaseSensitive = false;
    EXPECT_EQ(SplitString(L"Abc;aBC;abd", L";", list, true, true, true), 2);
}

TEST(TStringList, IndexOfIsExactUnlessCaseInsensitive) {
    TStringList list;
    list.Add(L"Logs");
    EXPECT_EQ(list.IndexOf(L"logs"), -1);
    EXPECT_EQ(list.IndexOf(L"Logs"), 0);
    list.CaseSensitive = false;
    EXPECT_EQ(list.IndexOf(L"LOGS"), 0);
    EXPECT_EQ(list.IndexOf(L"Log"), -1);
}

TEST(TextConversion, RoundTripsKoreanThroughUtf8AndTheAnsiCodePage) {
    const std::wstring korean = L"파수DRM 복호화 성공";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(korean)), korean);
    EXPECT_EQ(WideToUtf8(L"\xD55C"), "\xED\x95\x9C");
    // The tests run with code page 949, which holds Hangul.
    EXPECT_EQ(AnsiToWide(WideToAnsi(korean)), korean);
}

TEST(TextConversion, ALoneSurrogateDoesNotThrow) {
    const std::wstring broken = L"a\xD800z";
    const std::string utf8 = WideToUtf8(broken);
    EXPECT_EQ(utf8.front(), 'a');
    EXPECT_EQ(utf8.back(), 'z');
}

}  // namespace
