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

// A path that NTFS reads as a stream of a file: the protected original itself
// when a destination is spelt so.
TEST(NamesStream, AColonAfterTheDriveOrThePrefixNamesAStream) {
    struct TCase {
        const wchar_t* path;
        bool stream;
    };
    const TCase cases[] = {
        {L"C:\\a\\doc.docx", false},
        {L"C:\\a\\doc.docx:plain", true},
        {L"C:\\a\\doc.docx::$DATA", true},
        {L"C:\\a\\doc.docx:", true},
        {L"C:\\a:b\\doc.docx", true},
        {L"c:doc.docx", false},
        {L"c:doc.docx:plain", true},
        {L"doc.docx", false},
        {L"doc.docx:plain", true},
        {L"ab:c", true},
        {L"\\\\?\\C:\\a\\doc.docx", false},
        {L"\\\\?\\C:\\a\\doc.docx:plain", true},
        {L"\\\\?\\UNC\\server\\share\\doc.docx", false},
        {L"\\\\?\\UNC\\server\\share\\doc.docx:plain", true},
        {L"\\\\.\\C:\\doc.docx", false},
        {L"\\\\.\\C:\\doc.docx:plain", true},
        {L"\\??\\C:\\doc.docx", false},
        {L"\\??\\C:\\doc.docx:plain", true},
        {L"//?/C:/a/doc.docx", false},
        {L"//?/C:/a/doc.docx:plain", true},
        {L"\\\\?\\Volume{0b1e}\\doc.docx:plain", true},
        {L"\\\\server\\share\\doc.docx", false},
        {L"\\\\server\\share\\doc.docx:plain", true},
        // A drive letter is one ASCII letter: anything else before a colon is a name.
        {L"\\\\?\\\u00C4:\\doc.docx", true},
        {L"\\\\?\\C:", false},
        {L"", false},
        {L":", true},
    };
    for (const TCase& c : cases) EXPECT_EQ(NamesStream(c.path), c.stream) << testing::PrintToString(std::wstring(c.path));
}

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
