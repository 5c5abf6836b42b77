/*
 * Checks the path helpers on strings: which file names are accepted, and where a path is cut into
 * folder and name. The names run as a table, one test for each entry.
 */
#include <gtest/gtest.h>

#include "support/Norva.Path.h"

namespace {

struct NameCase {
    const wchar_t* name;
    bool valid;
};

class IsValidFileNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(IsValidFileNameTable, RejectsControlsAndReservedCharacters) {
    // PrintToString shows control characters as escapes, which keeps the tab and \x1F cases
    // readable in a failure message.
    EXPECT_EQ(IsValidFileName(GetParam().name), GetParam().valid) << "name: " << testing::PrintToString(std::wstring(GetParam().name));
}

// An empty name counts as valid, so a caller that needs one must check for it separately. In the
// last case skipping the prefix leaves a\b, whose backslash is rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsValidFileNameTable,
    ::testing::Values(NameCase{L"run.log", true}, NameCase{L"", true}, NameCase{L"파수 로그.txt", true},
                      NameCase{L"a b.c.d", true}, NameCase{L"what?.log", false}, NameCase{L"a/b", false},
                      NameCase{L"c:x", false}, NameCase{L"tab\there", false}, NameCase{L"*.log", false},
                      NameCase{L"a\"b", false}, NameCase{L"a<b", false}, NameCase{L"a>b", false},
                      NameCase{L"a|b", false}, NameCase{L"a\\b", false}, NameCase{L"\x1F", false},
                      // An extended-length prefix is skipped before the test.
                      NameCase{L"\\\\?\\name.log", true}, NameCase{L"\\\\?\\UNC\\name.log", true},
                      NameCase{L"\\\\?\\UNC\\a\\b", false}));

TEST(PathPieces, SplitAfterTheLastBackslashOrColon) {
    // The folder part keeps its separator, so folder and name joined give the input again.
    EXPECT_EQ(ExtractFilePath(L"C:\\Logs\\run.txt"), L"C:\\Logs\\");
    EXPECT_EQ(ExtractFileName(L"C:\\Logs\\run.txt"), L"run.txt");
    EXPECT_EQ(ExtractFilePath(L"C:run.txt"), L"C:");
    EXPECT_EQ(ExtractFileName(L"C:run.txt"), L"run.txt");
    EXPECT_EQ(ExtractFilePath(L"run.txt"), L"");
    EXPECT_EQ(ExtractFileName(L"C:\\Logs\\"), L"");
    EXPECT_EQ(IncludeTrailingBackslash(L"C:\\Logs"), L"C:\\Logs\\");
    EXPECT_EQ(IncludeTrailingBackslash(L"C:\\Logs\\"), L"C:\\Logs\\");
}

}  // namespace
