#include <gtest/gtest.h>

#include "support/Norva.Param.h"
#include "support/Norva.Win32.h"

namespace {

struct LineCase {
    const wchar_t* line;
    std::vector<std::wstring> args;
};

class SplitCommandLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(SplitCommandLineTable, SplitsAsThePlatformStartUpDoes) {
    EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTable,
    ::testing::Values(
        LineCase{L"prog.exe", {}},
        LineCase{L"\"C:\\Program Files\\prog.exe\" /p x", {L"/p", L"x"}},
        LineCase{L"prog  \t /s   a.doc", {L"/s", L"a.doc"}},
        // Quotes group blanks and vanish; they may open mid-argument.
        LineCase{L"prog \"a b\" c\"d e\"f", {L"a b", L"cd ef"}},
        // A backslash means nothing, also before a quote, which still closes the run.
        LineCase{L"prog \"C:\\dir\\\" next", {L"C:\\dir\\", L"next"}},
        LineCase{L"prog a\\\"b c\"", {L"a\\b c"}},
        // A pair of quotes before an argument is skipped.
        LineCase{L"prog \"\"x \"\" y", {L"x", L"y"}},
        // An argument that comes out empty ends the count.
        LineCase{L"prog a \"\"", {L"a"}},
        LineCase{L"prog a \"\" b", {L"a", L"b"}},
        LineCase{L"prog a \" \"", {L"a", L" "}},
        // A quote run left open lasts to the end of the line.
        LineCase{L"prog \"open run", {L"open run"}},
        // The skipped pair applies to the program name too.
        LineCase{L"\"\" prog a", {L"a"}}));

TEST(FindParamIndex, FoldsOnlyAsciiLetters) {
    const std::vector<std::wstring> args = {L"/P", L"-p", L"/é", L"/x"};
    EXPECT_EQ(FindParamIndex(args, L"/p"), 1);
    EXPECT_EQ(FindParamIndex(args, L"-P"), 2);
    EXPECT_EQ(FindParamIndex(args, L"/é"), 3);
    EXPECT_EQ(FindParamIndex(args, L"/É"), -1);
    EXPECT_EQ(FindParamIndex(args, L"/q"), -1);
    EXPECT_EQ(FindParamIndex({}, L"/p"), -1);
}

TNvParam ParamOf(const wchar_t* line) { return TNvParam([line] { return std::wstring(line); }); }

struct ValueCase {
    const wchar_t* line;
    const wchar_t* sw;
    bool exists;
    const wchar_t* value;
};

class GetParamValueTable : public ::testing::TestWithParam<ValueCase> {};

TEST_P(GetParamValueTable, TakesTheArgumentAfterTheFirstOccurrence) {
    const ValueCase& c = GetParam();
    TNvParam param = ParamOf(c.line);
    EXPECT_EQ(param.ExistsParam(c.sw), c.exists);
    EXPECT_EQ(param.GetParamValue(c.sw), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetParamValueTable,
    ::testing::Values(
        ValueCase{L"prog /P file", L"/p", true, L"file"},
        ValueCase{L"prog /p first /p second", L"/p", true, L"first"},
        ValueCase{L"prog /x /p", L"/p", true, L""},
        ValueCase{L"prog /p /c", L"/p", true, L"/c"},
        ValueCase{L"prog -p file", L"/p", false, L""},
        // A value that equals a switch is found as that switch.
        ValueCase{L"prog /s /d /d path", L"/s", true, L"/d"},
        ValueCase{L"prog /s /d /d path", L"/d", true, L"/d"},
        ValueCase{L"prog", L"/p", false, L""}));

TEST(TNvParam, CountsArgumentsAndNamesTheModuleFile) {
    TNvParam param = ParamOf(L"typed-name a b c");
    EXPECT_EQ(param.Count(), 3);
    EXPECT_EQ(param.LastError(), 0);
    EXPECT_EQ(param.ModulePath(), ModuleFileName());
    EXPECT_NE(param.ModulePath().find(L'\\'), std::wstring::npos);
    EXPECT_EQ(param.ModulePath().substr(param.ModulePath().size() - param.ModuleName().size()), param.ModuleName());
    EXPECT_EQ(param.ModuleName().find(L'\\'), std::wstring::npos);
}

TEST(TNvParam, ReadsTheCommandLineAgainForEachLookupWithinTheFixedCount) {
    std::wstring line = L"prog /p one";
    TNvParam param([&line] { return line; });
    EXPECT_EQ(param.GetParamValue(L"/p"), L"one");
    line = L"prog /p two extra";
    EXPECT_EQ(param.GetParamValue(L"/p"), L"two");
    EXPECT_FALSE(param.ExistsParam(L"extra"));  // beyond the count fixed at construction
}

TEST(TNvParam, ReadsTheRealProcessCommandLine) {
    TNvParam param;
    EXPECT_EQ(param.Count(), static_cast<int>(SplitCommandLine(::GetCommandLineW()).size()));
}

}  // namespace
