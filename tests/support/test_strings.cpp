#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

TEST(ValidUtf8, EachIllFormedSequenceBecomesOneReplacementCharacter) {
    const std::string R = "\xEF\xBF\xBD";
    struct TCase {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const TCase cases[] = {
        {"ASCII and Hangul stay", "a \xED\x8C\x8C\xEC\x88\x98 z", "a \xED\x8C\x8C\xEC\x88\x98 z"},
        {"four-byte form stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"stray bytes", "a\xFF\xFEz", "a" + R + R + "z"},
        {"lead without its continuation", "\xC3(", R + "("},
        {"lone continuation bytes", "\x80\xBF", R + R},
        {"truncated three-byte form is one", "\xE2\x82x", R + "x"},
        {"truncated at the end", "ab\xF0\x9F\x98", "ab" + R},
        {"overlong form", "\xC0\xAF", R + R},
        {"overlong three-byte form", "\xE0\x80\xAF", R + R + R},
        {"encoded surrogate", "\xED\xA0\x80", R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(ValidUtf8(c.bytes), c.expected) << c.name;
}

struct ExactCase {
    const char* name;
    std::wstring text;
    unsigned codePage;
    std::optional<std::string> expected;  // none: no exact 8-bit text
};

class ExactConversionTable : public ::testing::TestWithParam<ExactCase> {};

// Only text that reads back unchanged converts; a look-alike never stands in.
TEST_P(ExactConversionTable, GivesTheTextThatReadsBackUnchanged) {
    const ExactCase& c = GetParam();
    EXPECT_EQ(WideToCodePageExact(c.text, c.codePage), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactConversionTable,
    ::testing::Values(
        ExactCase{"Empty", L"", 949, std::string()},
        ExactCase{"Ascii", L"C:\\in\\a b.fsd", 949, std::string("C:\\in\\a b.fsd")},
        ExactCase{"Hangul", L"한글", 949, std::string("\xC7\xD1\xB1\xDB")},
        // The default character itself is no loss.
        ExactCase{"QuestionMark", L"a?b", 949, std::string("a?b")},
        ExactCase{"NulIsKept", std::wstring(L"a\0b", 3), 949, std::string("a\0b", 3)},
        // Best-fit to a backslash, to a plain letter, to a bar; no mapping at all.
        ExactCase{"WonSign", L"x\u20A9..\u20A9secret.fsd", 949, std::nullopt},
        ExactCase{"AccentedLetters", L"r\u00E9sum\u00E9.doc", 949, std::nullopt},
        ExactCase{"BrokenBar", L"a\u00A6b", 949, std::nullopt},
        ExactCase{"OutsideTheCodePage", L"\u0100-\u0101", 949, std::nullopt},
        ExactCase{"OutsideTheBmp", L"\U0001F600", 949, std::nullopt},
        ExactCase{"LoneSurrogate", L"a\xD800", 949, std::nullopt},
        ExactCase{"AccentsInWesternEurope", L"r\u00E9sum\u00E9", 1252, std::string("r\xE9sum\xE9")},
        ExactCase{"WonSignInWesternEurope", L"\u20A9", 1252, std::nullopt},
        ExactCase{"YenSignInJapanese", L"\u00A5", 932, std::nullopt},
        // A second byte 0x5C would read as a backslash to code that walks the
        // bytes; a real backslash between double-byte characters is kept.
        ExactCase{"TrailBackslashJapaneseTable", L"\u8868.txt", 932, std::nullopt},
        ExactCase{"TrailBackslashJapaneseKatakanaSo", L"a\\\u30BD", 932, std::nullopt},
        ExactCase{"JapaneseFolderAndBackslash", L"\u30D5\u30A9\u30EB\u30C0\\a.txt", 932,
                  std::string("\x83\x74\x83\x48\x83\x8B\x83\x5F\\a.txt")},
        ExactCase{"TrailBackslashSimplifiedChinese", L"\u4E57", 936, std::nullopt},
        ExactCase{"SimplifiedChineseAndBackslash", L"\u4E2D\u6587\\a", 936, std::string("\xD6\xD0\xCE\xC4\\a")},
        ExactCase{"TrailBackslashTraditionalChinese", L"\u8A31\u529F", 950, std::nullopt},
        ExactCase{"TraditionalChinese", L"\u4E2D\u6587", 950, std::string("\xA4\xA4\xA4\xE5")},
        // Korean has no such character: the whole Hangul block converts with
        // every 0x5C a backslash of its own (TextConversion below).
        ExactCase{"KoreanAndBackslash", L"\uD55C\\\uAE00", 949, std::string("\xC7\xD1\\\xB1\xDB")},
        // UTF-8 as the ANSI code page takes other flags: all but a lone surrogate converts.
        ExactCase{"Utf8", L"\u20A9\U0001F600", CP_UTF8, std::string("\xE2\x82\xA9\xF0\x9F\x98\x80")},
        ExactCase{"Utf8LoneSurrogate", L"a\xDC00", CP_UTF8, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Code page 949 has no double-byte character whose second byte is 0x5C, so
// the refusal above never turns a Korean path away: every Hangul syllable
// converts exactly.
TEST(TextConversion, NoHangulSyllableEndsInABackslashByte) {
    std::wstring syllables;
    for (wchar_t c = 0xAC00; c <= 0xD7A3; ++c) syllables += c;
    const std::optional<std::string> bytes = WideToCodePageExact(syllables, 949);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 2 * syllables.size());
}

// The tests run with code page 949 as the ANSI code page.
TEST(TextConversion, ExactAnsiIsCodePage949Here) {
    EXPECT_EQ(WideToAnsiExact(L"한글"), std::optional<std::string>("\xC7\xD1\xB1\xDB"));
    EXPECT_EQ(WideToAnsiExact(L"a\u20A9..\u20A9b"), std::nullopt);
    EXPECT_EQ(WideToAnsi(L"a\u20A9..\u20A9b"), "a\\..\\b") << "the plain conversion best-fits";
}

TEST(TextConversion, ALoneSurrogateDoesNotThrow) {
    const std::wstring broken = L"a\xD800z";
    const std::string utf8 = WideToUtf8(broken);
    EXPECT_EQ(utf8.front(), 'a');
    EXPECT_EQ(utf8.back(), 'z');
}

}  // namespace
