// Names and paths as Win32 and the file system read them, many of which Wine
// cannot make: one name in several spellings, patterns, what is a link, the
// extended and ordinary forms, and the shard a path belongs to.
#include "tools/owner/tree/TreeNames.h"

#include "support/Norva.Strings.h"

#include <winioctl.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using namespace owner::tree;

TEST(TreeNames, NamesTheFileSystemTakesForOne) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool same;
    } cases[] = {
        {L"Report.DOC", L"report.doc", true},          // letter case
        {L"a.doc", L"a.doc.", true},                   // a trailing dot Win32 drops
        {L"a.doc", L"a.doc . .", true},                // dots and spaces, mixed
        {L"계약서.doc", L"계약서.DOC", true},          // Hangul has no case; the extension has
        {L"ÉTÉ.txt", L"été.txt", true},                // accented Latin folds too
        {L"Straße", L"STRASSE", false},                // one unit for one: ß is not SS
        {L"a b.doc", L"a  b.doc", false},              // inner blanks count
        {L".profile", L"profile", false},              // a leading dot counts
        {L"\u1100\u1161.doc", L"\uAC00.doc", false},  // decomposed and composed Hangul are two names
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldName(c.a) == FoldName(c.b), c.same) << WideToUtf8(c.a) << " / " << WideToUtf8(c.b);
    EXPECT_EQ(FoldPath(L"Dir.\\Sub \\File.Txt"), L"DIR\\SUB\\FILE.TXT");
    EXPECT_EQ(PathHash(L"Dir\\file.txt"), PathHash(L"DIR.\\FILE.TXT "));
    EXPECT_NE(PathHash(L"Dir\\file.txt"), PathHash(L"Dir\\file2.txt"));
}

TEST(TreeNames, ExcludePatterns) {
    const struct {
        const wchar_t* name;
        const wchar_t* pattern;
        bool match;
    } cases[] = {
        {L"Thumbs.db", L"Thumbs.db", true},    {L"thumbs.DB", L"Thumbs.db", true},
        {L"~$보고서.docx", L"~$*", true},      {L"보고서~$.docx", L"~$*", false},
        {L"desktop.ini", L"*.ini", true},      {L"a.ini.bak", L"*.ini", false},
        {L"a.doc", L"?.doc", true},            {L"ab.doc", L"?.doc", false},
        {L"abc", L"a*b*c", true},              {L"abxbyc", L"a*b*c", true},
        {L"abcd", L"a*b*c", false},            {L"", L"*", true},
        {L"x", L"", false},                    {L"임시 폴더", L"임시*", true},
        // A "*" of the pattern stays a wildcard where the name holds one
        // (a name that no Win32 call makes, but a file system may hold).
        {L"*x", L"*", true},                   {L"*.doc", L"*c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << WideToUtf8(c.name) << " ~ " << WideToUtf8(c.pattern);
}

TEST(TreeNames, OnlySymbolicLinksAndJunctionsAreLinks) {
    constexpr DWORD kDedup = 0x80000013, kWof = 0x80000017, kCloud = 0x9000001A, kCloudFolder = 0x9000701A,
                    kWsl = 0xA000001D, kHsm = 0xC0000004;
    const struct {
        DWORD attributes;
        DWORD tag;
        TEntryNature nature;
        const char* what;
    } cases[] = {
        {FILE_ATTRIBUTE_NORMAL, 0, TEntryNature::File, "plain file"},
        {FILE_ATTRIBUTE_DIRECTORY, 0, TEntryNature::Folder, "plain folder"},
        {FILE_ATTRIBUTE_REPARSE_POINT, IO_REPARSE_TAG_SYMLINK, TEntryNature::Link, "file symbolic link"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK, TEntryNature::Link,
         "folder symbolic link"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, TEntryNature::Link,
         "junction"},
        {FILE_ATTRIBUTE_REPARSE_POINT, kWsl, TEntryNature::Link, "WSL symbolic link"},
        {FILE_ATTRIBUTE_REPARSE_POINT, kDedup, TEntryNature::File, "deduplicated file"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_SPARSE_FILE, kWof, TEntryNature::File, "compact /exe file"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_OFFLINE, kCloud, TEntryNature::File, "cloud placeholder"},
        {FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, kCloudFolder, TEntryNature::Folder,
         "cloud placeholder folder"},
        {FILE_ATTRIBUTE_REPARSE_POINT, kHsm, TEntryNature::File, "HSM file"},
        // Without the reparse attribute the field means nothing.
        {FILE_ATTRIBUTE_NORMAL, IO_REPARSE_TAG_SYMLINK, TEntryNature::File, "stale tag"},
    };
    for (const auto& c : cases) EXPECT_EQ(NatureOf(c.attributes, c.tag), c.nature) << c.what;
}

TEST(TreeNames, PathForms) {
    const std::pair<const wchar_t*, const wchar_t*> extended[] = {
        {L"C:\\보관\\a.doc", L"\\\\?\\C:\\보관\\a.doc"},
        {L"\\\\server\\share\\a", L"\\\\?\\UNC\\server\\share\\a"},
        {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},
        {L"\\\\?\\UNC\\s\\h\\x", L"\\\\?\\UNC\\s\\h\\x"},
    };
    for (const auto& [ordinary, full] : extended) {
        EXPECT_EQ(ExtendedPath(ordinary), full);
        EXPECT_EQ(OrdinaryPath(full), OrdinaryPath(ordinary)) << WideToUtf8(ordinary);
    }
    EXPECT_EQ(OrdinaryPath(L"\\\\?\\UNC\\server\\share\\a"), L"\\\\server\\share\\a");
    EXPECT_EQ(OrdinaryPath(L"D:\\a"), L"D:\\a");
    EXPECT_NE(SystemText(ERROR_ACCESS_DENIED).find(L"(error 5)"), std::wstring::npos);
}

TEST(TreeNames, EveryPathInExactlyOneShardAndVariantsTogether) {
    std::vector<std::wstring> paths;
    for (int i = 0; i < 600; ++i) paths.push_back(L"폴더 " + std::to_wstring(i % 17) + L"\\문서 " + std::to_wstring(i) + L".doc");
    for (const unsigned n : {1u, 2u, 3u, 7u}) {
        std::map<unsigned, int> sizes;
        for (const auto& p : paths) {
            const unsigned k = ShardOf(p, n);
            ASSERT_LT(k, n);
            ++sizes[k];
        }
        for (unsigned k = 0; k < n; ++k) EXPECT_GT(sizes[k], static_cast<int>(paths.size() / n / 2)) << k << "/" << n;
    }
    // Names the collision check takes for one land in one shard, so the
    // shard that owns them sees both.
    EXPECT_EQ(ShardOf(L"A\\Report.doc", 3), ShardOf(L"a\\report.DOC.", 3));
    // Stable across machines and runs: the value is part of the contract of --shard.
    EXPECT_EQ(PathHash(L""), 14695981039346656037ull);
    EXPECT_EQ(ShardOf(L"a", 1), 0u);
}

}  // namespace
