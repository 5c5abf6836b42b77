// The streaming walk on a real disk: every entry once, folders first, the
// folders it cannot list given with the reason, paths beyond MAX_PATH, and
// the run's own folders never entered.
#include "tests/kit/TestKit.h"

#include "tools/owner/tree/TreeIdentity.h"
#include "tools/owner/tree/TreeNames.h"
#include "tools/owner/tree/TreeWalk.h"

#include "support/Norva.Strings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace owner::tree;

std::map<std::wstring, std::pair<TEntryKind, std::uint64_t>> WalkAll(const std::wstring& root,
                                                                      std::vector<std::wstring>* order = nullptr) {
    std::map<std::wstring, std::pair<TEntryKind, std::uint64_t>> seen;
    TTreeWalk walk(ExtendedPath(root));
    TTreeEntry e;
    while (walk.Next(e)) {
        EXPECT_TRUE(seen.emplace(e.Relative, std::make_pair(e.Kind, e.Bytes)).second) << WideToUtf8(e.Relative);
        if (order) order->push_back(e.Relative);
    }
    return seen;
}

TEST(TreeWalk, EveryEntryOnceFoldersFirst) {
    TTempFolder dir;
    dir.Write(L"root\\a.txt", "a");
    dir.Write(L"root\\보관함\\2024\\계약서.doc", "12345");
    dir.Write(L"root\\보관함\\빈 파일.txt", "");
    ForceDirectories(dir / L"root\\빈 폴더\\");
    std::vector<std::wstring> order;
    const auto seen = WalkAll(dir / L"root", &order);
    const std::map<std::wstring, std::pair<TEntryKind, std::uint64_t>> expected = {
        {L"a.txt", {TEntryKind::File, 1}},
        {L"보관함", {TEntryKind::Folder, 0}},
        {L"보관함\\2024", {TEntryKind::Folder, 0}},
        {L"보관함\\2024\\계약서.doc", {TEntryKind::File, 5}},
        {L"보관함\\빈 파일.txt", {TEntryKind::File, 0}},
        {L"빈 폴더", {TEntryKind::Folder, 0}},
    };
    EXPECT_EQ(seen, expected);
    const auto at = [&](const std::wstring& name) { return std::find(order.begin(), order.end(), name) - order.begin(); };
    EXPECT_LT(at(L"보관함"), at(L"보관함\\2024"));
    EXPECT_LT(at(L"보관함\\2024"), at(L"보관함\\2024\\계약서.doc"));
}

// A folder that cannot be listed never vanishes silently: the walk gives it
// as Unlisted with the system's reason. Wine has no access lists; a folder
// removed between its entry and its listing fails the same way.
TEST(TreeWalk, FoldersThatCannotBeListedAreGiven) {
    TTempFolder dir;
    dir.Write(L"root\\gone\\x.doc", "x");
    dir.Write(L"root\\kept\\y.doc", "y");
    TTreeWalk walk(ExtendedPath(dir / L"root"));
    TTreeEntry e;
    std::map<std::wstring, TEntryKind> seen;
    while (walk.Next(e)) {
        seen[e.Relative] = e.Kind;
        if (e.Relative == L"gone") DeleteDir(dir / L"root\\gone", true, nullptr);
        if (e.Kind == TEntryKind::Unlisted) {
            EXPECT_EQ(e.Error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
        }
    }
    EXPECT_EQ(seen[L"gone"], TEntryKind::Unlisted);
    EXPECT_EQ(seen.count(L"gone\\x.doc"), 0u);
    EXPECT_EQ(seen[L"kept\\y.doc"], TEntryKind::File);

    TTreeWalk none(ExtendedPath(dir / L"no such folder"));
    ASSERT_TRUE(none.Next(e));
    EXPECT_EQ(e.Kind, TEntryKind::Unlisted);
    EXPECT_EQ(e.Relative, L"");
    EXPECT_FALSE(none.Next(e));
}

TEST(TreeWalk, SkippedFoldersAndNamesThatFoldAlike) {
    TTempFolder dir;
    dir.Write(L"root\\skip\\inside.doc", "x");
    dir.Write(L"root\\Report.doc", "r");
    dir.Write(L"root\\sub\\Report.doc", "s");
    TTreeWalk walk(ExtendedPath(dir / L"root"));
    TTreeEntry e;
    std::vector<std::wstring> seen;
    while (walk.Next(e)) {
        seen.push_back(e.Relative);
        if (e.Relative == L"skip") walk.SkipFolder();
        if (e.Relative == L"Report.doc") {
            EXPECT_EQ(walk.Claim(e.Name), nullptr);
            // What the file system would take for the same name in this folder.
            for (const wchar_t* other : {L"report.DOC", L"Report.doc.", L"REPORT.DOC  "}) {
                const std::wstring* first = walk.Claim(other);
                ASSERT_NE(first, nullptr) << WideToUtf8(other);
                EXPECT_EQ(*first, L"Report.doc");
            }
            EXPECT_EQ(walk.Claim(L"Report2.doc"), nullptr);
        }
        if (e.Relative == L"sub\\Report.doc") {
            EXPECT_EQ(walk.Claim(e.Name), nullptr) << "each folder has its own names";
        }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), L"skip\\inside.doc"), 0);
}

// Beyond MAX_PATH the walk goes on, through the extended form.
TEST(TreeWalk, PathsLongerThanMaxPath) {
    TTempFolder dir;
    std::wstring relative;
    for (int i = 0; i < 6; ++i) relative += std::wstring(50, static_cast<wchar_t>(L'a' + i)) + L"\\";
    const std::wstring deep = ExtendedPath(dir.Path() + L"root\\" + relative);
    ASSERT_TRUE(ForceDirectories(deep));
    ASSERT_TRUE(WriteBytes(deep + L"deep.doc", "deep"));
    ASSERT_GT(dir.Path().size() + relative.size(), static_cast<size_t>(MAX_PATH));
    const auto seen = WalkAll(dir / L"root");
    EXPECT_EQ(seen.at(relative + L"deep.doc"), std::make_pair(TEntryKind::File, std::uint64_t{4}));
}

// The walk holds what it lists and never enters the folders it is told to
// avoid: the run's own, as a link or a move could put them in the tree.
TEST(TreeWalk, TheRunsOwnFoldersAreNeverEntered) {
    TTempFolder dir;
    dir.Write(L"root\\a\\x.doc", "x");
    dir.Write(L"root\\own\\y.doc", "y");
    const TFolderChain own = ChainOf(dir / L"root\\own");
    TTreeWalk walk(ExtendedPath(dir / L"root"), {own.Folders.front()});
    TTreeEntry e;
    std::map<std::wstring, TTreeEntry> seen;
    while (walk.Next(e)) {
        if (e.Relative == L"a\\x.doc") {
            // Being listed, it cannot be moved (and a link put in its place).
            EXPECT_FALSE(::MoveFileW((dir / L"root\\a").c_str(), (dir / L"moved").c_str()));
        }
        if (e.Kind != TEntryKind::Folder) seen[e.Relative] = e;
    }
    EXPECT_EQ(seen.count(L"a\\x.doc"), 1u);
    EXPECT_EQ(seen.count(L"own\\y.doc"), 0u);
    ASSERT_EQ(seen.count(L"own"), 1u);
    EXPECT_EQ(seen[L"own"].Kind, TEntryKind::Unlisted);
    EXPECT_EQ(seen[L"own"].Error, ErrorOwnFolder);
}

}  // namespace
