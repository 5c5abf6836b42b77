// dvardek-owner tree on the trees operators really have: names in any script
// (Dvardek told the volume has no short names), names no Win32 path can give
// Dvardek, a name that imitates Dvardek's own line, Office's lock files and
// Thumbs.db excluded, sources a year old; a dry run first, then the run, then
// a resume after a source changed and a destination was deleted. Then the
// answers that say why (against a stand-in resident that serves them and one
// that does not), and a tree split into shards.
#include "TreeFixture.h"

#include "tools/owner/tree/TreeNames.h"

#include <set>

namespace {

using namespace treetest;
using owner::tree::ExtendedPath;

TEST_F(OwnerTree, TheTreesOperatorsHave) {
    // As on a volume whose short names are turned off.
    ASSERT_TRUE(WriteBytes(box_ / L"Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\n"));
    const std::map<std::wstring, std::string> documents = {
        {L"😀 이모지\\보고서 😀.doc", "emoji"},
        {L"\u1112\u1161\u11AB\u1100\u1173\u11AF.doc", "decomposed Hangul, as from a Mac"},
        {L"\U00020000 한자.doc", "Hanja outside code page 949"},
        {L"Café\\résumé.doc", "accented Latin"},
        {L"보통\\계약서.doc", "plain Korean"},
    };
    for (const auto& [relative, plain] : documents) Doc(relative, plain);
    Plain(L"보통\\메모.txt", "not protected");
    // A protected document whose header cannot be read, named like Dvardek's
    // line for a file that is not protected.
    const std::wstring misleading = L"파수DRM 파일이 아닙니다. Path=x, Type=0";
    Doc(misleading, "misleading", standin::TFault::NullHeader);
    Plain(L"Thumbs.db", "thumbnails");
    Plain(L"보통\\~$계약서.doc", "Office's lock");
    Plain(L"~$임시\\a.doc", "in an excluded folder");
    // Names only the extended form makes: Win32 paths would drop the dot or name the device.
    ASSERT_TRUE(WriteBytes(ExtendedPath(From() + L"끝."), "trailing dot"));
    ASSERT_TRUE(WriteBytes(ExtendedPath(From() + L"보통\\NUL.txt"), "device"));
    // Half a surrogate pair, where the volume keeps one (NTFS does): never
    // sent, for its substitute would name another file.
    const std::wstring lone = L"반쪽 \xD800.doc", loneShown = L"반쪽 \xFFFD.doc";
    const bool loneMade = WriteBytes(ExtendedPath(From() + lone), "fake-doc:never sent");
    const ULONGLONG yearAgo = DaysAgo(365);
    for (const auto& [relative, plain] : documents) SetWriteTime(From() + relative, yearAgo);
    SetWriteTime(From() + L"보통\\메모.txt", yearAgo);
    const std::vector<std::wstring> options{L"--jobs", L"2", L"--exclude", L"Thumbs.db", L"--exclude", L"~$*"};
    const auto with = [&](std::vector<std::wstring> extra) {
        extra.insert(extra.begin(), options.begin(), options.end());
        return extra;
    };

    const auto dry = Tree(with({L"--dry-run"}));
    EXPECT_EQ(dry.nExitCode, 0u) << dry.sOut;
    EXPECT_FALSE(Exists(To())) << "a dry run writes nothing under --to";
    auto rows = ReadReport(Report(), From());
    std::map<std::wstring, std::string> planned = {
        {L"😀 이모지\\보고서 😀.doc", "to-do"},
        {L"\u1112\u1161\u11AB\u1100\u1173\u11AF.doc", "to-do"},
        {L"\U00020000 한자.doc", "to-do"},
        {L"Café\\résumé.doc", "to-do"},
        {L"보통\\계약서.doc", "to-do"},
        {L"보통\\메모.txt", "to-do"},
        {misleading, "to-do"},
        {L"Thumbs.db", "excluded"},
        {L"보통\\~$계약서.doc", "excluded"},
        {L"~$임시", "excluded"},
        {L"끝.", "failed"},
        {L"보통\\NUL.txt", "failed"},
    };
    if (loneMade) planned[loneShown] = "failed";
    std::map<std::wstring, std::string> outcomes;
    for (const auto& [relative, row] : rows) outcomes[relative] = row.outcome;
    EXPECT_EQ(outcomes, planned);
    EXPECT_EQ(rows[L"끝."].reason.rfind("the name ends in a dot or a space", 0), 0u) << rows[L"끝."].reason;
    EXPECT_EQ(rows[L"보통\\NUL.txt"].reason.rfind("a device name", 0), 0u) << rows[L"보통\\NUL.txt"].reason;

    const auto run = Tree(options);
    EXPECT_EQ(run.nExitCode, 3u) << run.sOut;
    rows = ReadReport(Report(), From());
    std::map<std::wstring, std::string> expected;
    for (const auto& [relative, plain] : documents) {
        EXPECT_EQ(rows[relative].outcome, "decrypted") << U8(relative) << " " << rows[relative].reason;
        EXPECT_EQ(WriteTimeOf(To() + relative), yearAgo) << U8(relative);
        expected[relative] = plain;
    }
    EXPECT_EQ(rows[L"보통\\메모.txt"].outcome, "copied");
    EXPECT_EQ(WriteTimeOf(To() + L"보통\\메모.txt"), yearAgo);
    expected[L"보통\\메모.txt"] = "not protected";
    EXPECT_EQ(rows[misleading].outcome, "failed") << "never copied still protected";
    EXPECT_NE(rows[misleading].reason.find("파일 헤더 정보를 가져올 수 없습니다"), std::string::npos) << rows[misleading].reason;
    EXPECT_NE(run.sOut.find("failed trailing-dot-or-space: " + U8(From()) + "끝.\n"), std::string::npos) << run.sOut;
    EXPECT_NE(run.sOut.find("excluded=3 links=0"), std::string::npos) << run.sOut;
    if (loneMade) {
        EXPECT_EQ(rows[loneShown].outcome, "failed");
        EXPECT_EQ(rows[loneShown].reason.rfind("the name holds an unpaired surrogate (U+D800)", 0), 0u)
            << rows[loneShown].reason;
        EXPECT_EQ(rows[loneShown].resident, "") << "never sent";
        EXPECT_EQ(ReadBytes(Journal()).find(U8(L"반쪽")), std::string::npos);
    } else {
        std::printf("the volume keeps no name with half a surrogate pair: shown by the name rule's unit test\n");
    }
    expected[L"dvardek-tree.journal"] = ReadBytes(Journal());
    EXPECT_EQ(FileContents(To()), expected) << "each output is its own source's, and nothing else is there";
    const std::string journal = ReadBytes(Journal());
    for (const char* absent : {"Thumbs.db", "~$"}) EXPECT_EQ(journal.find(absent), std::string::npos) << absent;

    // A source changed and a destination deleted: exactly those two are done again.
    Doc(L"보통\\계약서.doc", "plain Korean, amended");
    ASSERT_TRUE(::DeleteFileW((To() + L"Café\\résumé.doc").c_str()));
    // A dry run over the finished run says what the resume will do and
    // changes nothing there, the journal included.
    const auto before = FileContents(To());
    const auto plan = Tree(with({L"--dry-run"}));
    EXPECT_EQ(plan.nExitCode, 0u) << plan.sOut;
    EXPECT_EQ(FileContents(To()), before);
    for (const auto& [relative, row] : ReadReport(Report(), From())) {
        if (!expected.count(relative)) continue;
        const bool redo = relative == L"보통\\계약서.doc" || relative == L"Café\\résumé.doc";
        EXPECT_EQ(row.outcome, redo ? "to-do" : "skipped") << U8(relative);
    }
    const auto resume = Tree(options);
    EXPECT_EQ(resume.nExitCode, 3u) << resume.sOut;
    rows = ReadReport(Report(), From());
    std::set<std::wstring> redone;
    for (const auto& [relative, row] : rows) {
        if (row.outcome == "decrypted" || row.outcome == "copied") redone.insert(relative);
        if (expected.count(relative) && row.outcome != "decrypted") {
            EXPECT_EQ(row.outcome, "skipped") << U8(relative);
        }
    }
    EXPECT_EQ(redone, (std::set<std::wstring>{L"보통\\계약서.doc", L"Café\\résumé.doc"}));
    EXPECT_EQ(ReadBytes(To() + L"보통\\계약서.doc"), "plain Korean, amended");
    EXPECT_EQ(ReadBytes(To() + L"Café\\résumé.doc"), "accented Latin");
}

// Against a stand-in resident that answers as Dvardek does, with the answers
// that say why and without them: the outcome never comes from a file's name,
// and a request that ends its resident is tried again in a fresh one without
// tripping over what the dead attempt left.
TEST_F(OwnerTree, TheAnswersSayWhyAndOlderDvardeksStillWork) {
    const std::wstring fake = dir_ / L"fake\\Dvardek.exe";
    ASSERT_TRUE(ForceDirectories(dir_ / L"fake\\"));
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"owner_fake_resident.exe").c_str(), fake.c_str(), FALSE));
    const std::wstring misleading = L"파수DRM 파일이 아닙니다. Path=x, Type=0";
    Plain(L"doc.doc", "fake-doc:the plain text");
    Plain(L"plain.txt", "not protected at all");
    Plain(L"fail.doc", "fake-fail:");
    Plain(misleading, "fake-fail:");
    Plain(L"sub\\die.doc", "fake-die-once:survived");
    // Requests that succeed and still leave a line in the log (a file that is
    // not protected, here): no other file's reason carries it.
    for (int i = 0; i < 8; ++i) Plain(L"sub\\plain " + std::to_wstring(i) + L".txt", "plain " + std::to_string(i));
    for (const char* kinds : {"3", "1"}) {
        SCOPED_TRACE(std::string("serves kinds up to ") + kinds);
        ASSERT_TRUE(WriteBytes(dir_ / L"fake\\serves-kinds", kinds));
        const std::wstring to = dir_ / (L"out-" + Utf8ToWide(kinds));
        const auto run = Tool({L"tree", L"--exe", fake, L"--from", From().substr(0, From().size() - 1), L"--to", to,
                               L"--report", Report(), L"--jobs", L"1"});
        EXPECT_EQ(run.nExitCode, 3u) << run.sOut;
        auto rows = ReadReport(Report(), From());
        EXPECT_EQ(rows[L"doc.doc"].outcome, "decrypted");
        EXPECT_EQ(ReadBytes(to + L"\\doc.doc"), "the plain text");
        EXPECT_EQ(rows[L"plain.txt"].outcome, "copied");
        EXPECT_EQ(ReadBytes(to + L"\\plain.txt"), "not protected at all");
        const std::string why = kinds == std::string("3") ? "no-header | " : "";
        for (const std::wstring& failing : {std::wstring(L"fail.doc"), misleading}) {
            EXPECT_EQ(rows[failing].outcome, "failed") << U8(failing);
            EXPECT_EQ(rows[failing].reason, why + "파일 헤더 정보를 가져올 수 없습니다. Path=" + U8(From() + failing));
            EXPECT_FALSE(Exists(to + L"\\" + failing));
            EXPECT_NE(run.sOut.find("failed " + std::string(kinds == std::string("3") ? "no-header" : "not-decrypted") + ": " +
                                    U8(From() + failing) + "\n"),
                      std::string::npos)
                << run.sOut;
        }
        EXPECT_EQ(rows[L"sub\\die.doc"].outcome, "decrypted") << rows[L"sub\\die.doc"].reason;
        // It dies once only, in the first round.
        EXPECT_EQ(rows[L"sub\\die.doc"].reason,
                  kinds == std::string("3") ? "retried: done by a second resident; the first ended during the request" : "")
            << "a few words, none of the dead resident's log";
        EXPECT_EQ(ReadBytes(to + L"\\sub\\die.doc"), "survived");
        EXPECT_FALSE(Exists(to + L"\\dvardek-tree.parts"));
    }
}

// Three shards, run one after another into one --to, give exactly the files
// and rows of one whole run, each once; a --to of one division refuses
// another.
TEST_F(OwnerTree, ShardsCoverTheTreeOnce) {
    std::map<std::wstring, std::string> expected;
    for (int i = 0; i < 9; ++i) {
        const std::wstring relative = L"폴더 " + std::to_wstring(i % 3) + L"\\문서 " + std::to_wstring(i) + L".doc";
        Doc(relative, "document " + std::to_string(i));
        expected[relative] = "document " + std::to_string(i);
    }
    Plain(L"메모.txt", "memo");
    expected[L"메모.txt"] = "memo";
    ForceDirectories(From() + L"빈 폴더");
    const auto shard = [&](const std::wstring& which, const std::wstring& report) {
        return Tool({L"tree", L"--exe", box_.Exe(), L"--from", From().substr(0, From().size() - 1), L"--to",
                     To().substr(0, To().size() - 1), L"--report", report, L"--jobs", L"1", L"--shard", which});
    };
    std::map<std::wstring, int> rows;
    for (int k = 0; k < 3; ++k) {
        const std::wstring report = dir_ / (L"shard-" + std::to_wstring(k) + L".csv");
        const auto run = shard(std::to_wstring(k) + L"/3", report);
        EXPECT_EQ(run.nExitCode, 0u) << run.sOut;
        for (const auto& [relative, row] : ReadReport(report, From())) {
            EXPECT_EQ(row.outcome, relative == L"메모.txt" ? "copied" : "decrypted") << U8(relative);
            ++rows[relative];
        }
        EXPECT_TRUE(Exists(To() + L"dvardek-tree.shard-" + std::to_wstring(k) + L"-of-3.journal"));
    }
    for (const auto& [relative, bytes] : expected) EXPECT_EQ(rows[relative], 1) << U8(relative);
    EXPECT_EQ(rows.size(), expected.size());
    auto out = FileContents(To());
    for (auto at = out.begin(); at != out.end();) at = at->first.find(L".journal") != std::wstring::npos ? out.erase(at) : ++at;
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(Exists(To() + L"빈 폴더"));
    // The same tree as one whole run, into a --to of its own.
    const std::wstring wholeTo = dir_ / L"전체\\", wholeReport = dir_ / L"whole.csv";
    const auto whole = Tool({L"tree", L"--exe", box_.Exe(), L"--from", From().substr(0, From().size() - 1), L"--to",
                             wholeTo.substr(0, wholeTo.size() - 1), L"--report", wholeReport, L"--jobs", L"1"});
    EXPECT_EQ(whole.nExitCode, 0u) << whole.sOut;
    std::map<std::wstring, int> wholeRows;
    for (const auto& [relative, row] : ReadReport(wholeReport, From())) ++wholeRows[relative];
    EXPECT_EQ(rows, wholeRows) << "the shards' rows together are the whole run's";
    auto wholeOut = FileContents(wholeTo);
    wholeOut.erase(L"dvardek-tree.journal");
    EXPECT_EQ(out, wholeOut) << "the shards' files together are the whole run's";
    EXPECT_EQ(Tree({L"--jobs", L"1"}).nExitCode, 1u) << "a whole run into shards' --to";
    EXPECT_EQ(shard(L"0/2", Report()).nExitCode, 1u) << "shards of another count";
}

}  // namespace
