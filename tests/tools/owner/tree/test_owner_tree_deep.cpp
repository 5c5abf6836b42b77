// dvardek-owner tree on trees deeper than MAX_PATH: walked and written
// through extended paths, a deep source handed to Dvardek by its short name
// or, where the volume has none, by its long form, which Dvardek stages for
// its library.
#include "TreeFixture.h"

#include "tools/owner/tree/TreeNames.h"

namespace {

using namespace treetest;
using owner::tree::ExtendedPath;

// A tree deeper than MAX_PATH: the tool walks and writes it through extended
// paths and hands Dvardek the short form of the source, which fits.
TEST_F(OwnerTree, PathsBeyondMaxPath) {
    std::wstring deep;
    for (int i = 0; i < 5; ++i) deep += L"깊은 폴더 " + std::wstring(40, static_cast<wchar_t>(L'a' + i)) + L"\\";
    ASSERT_GT(From().size() + deep.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(ForceDirectories(ExtendedPath(From() + deep)));
    MakeDocument(ExtendedPath(From() + deep + L"문서.doc"), "deep document",
                 {L"--header", Utf8ToWide(standin::DefaultHeader(26, kKey, standin::kDefaultFields))});
    ASSERT_TRUE(WriteBytes(ExtendedPath(From() + deep + L"메모.txt"), "deep memo"));
    const auto run = Tree({L"--jobs", L"1"});
    EXPECT_EQ(run.nExitCode, 0u) << run.sOut;
    auto rows = ReadReport(Report(), From());
    EXPECT_EQ(rows[deep + L"문서.doc"].outcome, "decrypted") << rows[deep + L"문서.doc"].reason;
    EXPECT_EQ(rows[deep + L"메모.txt"].outcome, "copied") << rows[deep + L"메모.txt"].reason;
    EXPECT_EQ(ReadBytes(ExtendedPath(To() + deep + L"문서.doc")), "deep document");
    EXPECT_EQ(ReadBytes(ExtendedPath(To() + deep + L"메모.txt")), "deep memo");
}

// Where Dvardek.ini beside --exe says the volume has no short names, a deep
// source goes to Dvardek in its long form, never by the short name Wine
// always makes; without the switch, by its short name. The fake resident's
// failure line names the path it was given.
TEST_F(OwnerTree, ADeepSourceGoesByItsLongFormWhereShortNamesAreOff) {
    const std::wstring fake = dir_ / L"fake\\Dvardek.exe";
    ASSERT_TRUE(ForceDirectories(dir_ / L"fake\\"));
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"owner_fake_resident.exe").c_str(), fake.c_str(), FALSE));
    ASSERT_TRUE(WriteBytes(dir_ / L"fake\\serves-kinds", "3"));
    std::wstring deep;
    for (int i = 0; i < 5; ++i) deep += L"깊은 폴더 " + std::wstring(40, static_cast<wchar_t>(L'a' + i)) + L"\\";
    const std::wstring relative = deep + L"실패.doc";
    ASSERT_GT(From().size() + relative.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(ForceDirectories(ExtendedPath(From() + deep)));
    ASSERT_TRUE(WriteBytes(ExtendedPath(From() + relative), "fake-fail:"));
    const std::string longForm = "Path=" + U8(From() + relative);
    for (const bool off : {true, false}) {
        SCOPED_TRACE(off ? "ShortNames=0" : "no Dvardek.ini");
        if (off) {
            ASSERT_TRUE(WriteBytes(dir_ / L"fake\\Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\n"));
        } else {
            ASSERT_TRUE(::DeleteFileW((dir_ / L"fake\\Dvardek.ini").c_str()));
        }
        const std::wstring to = dir_ / (off ? L"out-long" : L"out-short");
        const auto run = Tool({L"tree", L"--exe", fake, L"--from", From().substr(0, From().size() - 1), L"--to", to,
                               L"--report", Report(), L"--jobs", L"1"});
        EXPECT_EQ(run.nExitCode, 3u) << run.sOut;
        const std::string reason = ReadReport(Report(), From())[relative].reason;
        EXPECT_EQ(reason.rfind("no-header | ", 0), 0u) << reason;
        EXPECT_EQ(reason.find(longForm) != std::string::npos, off) << reason;
        EXPECT_EQ(reason.find('~') != std::string::npos, !off) << reason;
    }
}

// A tree deeper than MAX_PATH on a volume without short names decrypts in
// full: Dvardek takes the long form and stages it for its library, whose
// 8-bit entry points (the strict stand-in's too) stop at MAX_PATH.
TEST_F(OwnerTree, ADeepTreeWithoutShortNamesDecryptsInFull) {
    ASSERT_TRUE(WriteBytes(box_ / L"Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\n"));
    std::wstring deep;
    for (int i = 0; i < 6; ++i) deep += L"깊은 폴더 " + std::wstring(40, static_cast<wchar_t>(L'a' + i)) + L"\\";
    ASSERT_GT(From().size() + deep.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(ForceDirectories(ExtendedPath(From() + deep + L"더 깊은 곳\\")));
    std::map<std::wstring, std::string> expected;
    for (const std::wstring& name : {deep + L"문서.doc", deep + L"더 깊은 곳\\보고서 😀.doc"}) {
        MakeDocument(ExtendedPath(From() + name), U8(name),
                     {L"--header", Utf8ToWide(standin::DefaultHeader(26, kKey, standin::kDefaultFields))});
        expected[name] = U8(name);
    }
    ASSERT_TRUE(WriteBytes(ExtendedPath(From() + deep + L"메모.txt"), "deep memo"));
    expected[deep + L"메모.txt"] = "deep memo";
    const auto run = Tree({L"--jobs", L"2"});
    EXPECT_EQ(run.nExitCode, 0u) << run.sOut;
    for (const auto& [relative, row] : ReadReport(Report(), From()))
        EXPECT_EQ(row.outcome, relative.ends_with(L".txt") ? "copied" : "decrypted") << U8(relative) << " " << row.reason;
    auto out = FileContents(To());
    out.erase(L"dvardek-tree.journal");
    EXPECT_EQ(out, expected) << "every file, and nothing staged left";
}

}  // namespace
