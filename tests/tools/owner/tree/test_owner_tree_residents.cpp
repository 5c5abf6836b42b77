// dvardek-owner tree when residents fail: a contained library fault fails
// its file only, a call that hangs or ends its process replaces the
// resident, and residents that stop starting stop the run.
#include "TreeFixture.h"

#include "tools/owner/tree/TreeNames.h"

#include <set>

namespace {

using namespace treetest;
using owner::tree::ExtendedPath;

// A contained library fault fails its file only: the same resident serves
// the whole tree.
TEST_F(OwnerTree, ALibraryFaultFailsItsFileAndTheResidentLives) {
    Doc(L"1.doc", "one");
    Doc(L"2-fault.doc", "fault", standin::TFault::AvExtract);
    Doc(L"3-wrong key.doc", "key", standin::TFault::None, "OTHER-KEY");
    Doc(L"4.doc", "four");
    const auto run = Tree({L"--jobs", L"1"});
    EXPECT_EQ(run.nExitCode, 3u) << run.sOut;
    const auto rows = ReadReport(Report(), From());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at(L"1.doc").outcome, "decrypted");
    EXPECT_EQ(rows.at(L"4.doc").outcome, "decrypted");
    EXPECT_EQ(rows.at(L"2-fault.doc").outcome, "failed");
    EXPECT_NE(rows.at(L"2-fault.doc").reason.find("EAccessViolation"), std::string::npos) << rows.at(L"2-fault.doc").reason;
    EXPECT_EQ(rows.at(L"3-wrong key.doc").outcome, "failed");
    EXPECT_NE(rows.at(L"3-wrong key.doc").reason.find("파수DRM 복호화 실패, Path="), std::string::npos)
        << rows.at(L"3-wrong key.doc").reason;
    EXPECT_EQ(rows.at(L"3-wrong key.doc").reason.find("[20"), std::string::npos) << "no timestamp";
    for (const auto& [relative, row] : rows) EXPECT_EQ(row.resident, rows.at(L"1.doc").resident);
    EXPECT_FALSE(Exists(To() + L"2-fault.doc"));
    EXPECT_FALSE(Exists(To() + L"3-wrong key.doc"));
    // Failed files go to standard error too, one line each.
    EXPECT_NE(run.sOut.find(": " + U8(From()) + "2-fault.doc\n"), std::string::npos) << run.sOut;

    // Failed files are tried again by the next run (its rows added to the
    // report); done ones are not.
    Doc(L"2-fault.doc", "fault mended");
    const auto again = Tree({L"--jobs", L"1", L"--report-append"});
    EXPECT_EQ(again.nExitCode, 3u) << again.sOut;
    const std::string report = ReadBytes(Report());
    EXPECT_EQ(report.find("source,destination"), report.rfind("source,destination")) << "one header";
    EXPECT_NE(report.find(U8(From()) + "2-fault.doc," + U8(To()) + "2-fault.doc,decrypted"), std::string::npos);
    EXPECT_NE(report.find(U8(From()) + "1.doc," + U8(To()) + "1.doc,skipped"), std::string::npos);
    EXPECT_EQ(ReadBytes(To() + L"2-fault.doc"), "fault mended");
}

// A call that never returns and one that ends the process: the resident is
// replaced, the document tried once more in a fresh one and then failed,
// and the rest of the tree is done.
TEST_F(OwnerTree, HangsAndDeathsReplaceTheResident) {
    for (int i = 0; i < 6; ++i) Doc(L"good " + std::to_wstring(i) + L".doc", "good " + std::to_string(i));
    Doc(L"sub\\hang.doc", "hang", standin::TFault::HangExtract);
    Doc(L"sub\\exit.doc", "exit", standin::TFault::ExitExtract);
    const auto run = Tree({L"--jobs", L"2", L"--timeout-ms", L"3000"});
    EXPECT_EQ(run.nExitCode, 3u) << run.sOut;
    EXPECT_NE(run.sOut.find("decrypted=6 copied=0 failed=2 skipped=0"), std::string::npos) << run.sOut;
    const auto rows = ReadReport(Report(), From());
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows.at(L"sub\\hang.doc").outcome, "failed");
    EXPECT_EQ(rows.at(L"sub\\hang.doc").reason.rfind("no-answer: tried in two residents; no answer within 3000 ms", 0), 0u)
        << rows.at(L"sub\\hang.doc").reason;
    EXPECT_EQ(rows.at(L"sub\\exit.doc").outcome, "failed");
    EXPECT_EQ(rows.at(L"sub\\exit.doc").reason.rfind(
                  "resident-ended: tried in two residents; the resident ended during the request (exit code 0xC00000FD)", 0),
              0u)
        << rows.at(L"sub\\exit.doc").reason;
    for (const wchar_t* failed : {L"sub\\hang.doc", L"sub\\exit.doc"})
        EXPECT_EQ(rows.at(failed).reason.find("good "), std::string::npos) << "its own requests' lines only";
    std::set<std::string> residents;
    for (const auto& [relative, row] : rows) {
        residents.insert(row.resident);
        if (relative.rfind(L"good", 0) == 0) {
            EXPECT_EQ(row.outcome, "decrypted");
            EXPECT_EQ(ReadBytes(To() + relative), "good " + U8(relative.substr(5, 1)));
        }
    }
    EXPECT_GE(residents.size(), 3u) << "the faulting files were served by replacements";
    EXPECT_FALSE(Exists(To() + L"sub\\hang.doc"));
    EXPECT_FALSE(Exists(To() + L"sub\\exit.doc"));
    EXPECT_FALSE(Exists(To() + L"dvardek-tree.parts"));
}

// Residents that stop starting after one has run: the run stops with exit
// code 4 (also when files failed) instead of failing every file left, the file whose request took the
// last resident down is not recorded, and the same command, once a resident
// can start again, does what is left and nothing twice.
TEST_F(OwnerTree, ResidentsThatStopStartingStopTheRun) {
    const std::wstring fake = dir_ / L"fake\\Dvardek.exe";
    ASSERT_TRUE(ForceDirectories(dir_ / L"fake\\"));
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"owner_fake_resident.exe").c_str(), fake.c_str(), FALSE));
    ASSERT_TRUE(WriteBytes(dir_ / L"fake\\serves-kinds", "3"));
    std::map<std::wstring, std::string> expected;
    for (int i = 0; i < 6; ++i) {
        const std::wstring relative = L"폴더\\문서 " + std::to_wstring(i) + L".doc";
        Plain(relative, "fake-doc:document " + std::to_string(i));
        expected[relative] = "document " + std::to_string(i);
    }
    Plain(L"vanish.doc", "fake-vanish:");
    // A file that fails as well: 4 wins over 3.
    ASSERT_TRUE(WriteBytes(ExtendedPath(From() + L"끝."), "trailing dot"));
    const std::vector<std::wstring> args{L"tree", L"--exe", fake, L"--from", From().substr(0, From().size() - 1),
                                         L"--to", To().substr(0, To().size() - 1), L"--report", Report(), L"--jobs", L"1"};
    const auto run = Tool(args);
    EXPECT_EQ(run.nExitCode, 4u) << run.sOut;
    EXPECT_NE(run.sOut.find("no resident could be started after 3 tries"), std::string::npos) << run.sOut;
    EXPECT_NE(run.sOut.find("(stopped before the end)"), std::string::npos) << run.sOut;
    const auto rows = ReadReport(Report(), From());
    EXPECT_EQ(rows.count(L"vanish.doc"), 0u) << "the file the stop caught stays to do";
    EXPECT_EQ(rows.count(L"끝."), 1u) << "settled by the walk, long before the stop";
    for (const auto& [relative, row] : rows)
        EXPECT_EQ(row.outcome, relative == L"끝." ? "failed" : "decrypted") << U8(relative) << " " << row.reason;
    EXPECT_EQ(ReadBytes(Journal()).find("vanish.doc"), std::string::npos);
    EXPECT_FALSE(Exists(To() + L"vanish.doc"));

    ASSERT_TRUE(::MoveFileW((fake + L".gone").c_str(), fake.c_str()));
    Plain(L"vanish.doc", "fake-doc:back");
    expected[L"vanish.doc"] = "back";
    const auto again = Tool(args);
    EXPECT_EQ(again.nExitCode, 3u) << again.sOut;
    for (const auto& [relative, row] : ReadReport(Report(), From())) {
        if (relative == L"끝.") continue;
        EXPECT_EQ(row.outcome, rows.count(relative) ? "skipped" : "decrypted") << U8(relative);
    }
    auto out = FileContents(To());
    out.erase(L"dvardek-tree.journal");
    EXPECT_EQ(out, expected);
}

}  // namespace
