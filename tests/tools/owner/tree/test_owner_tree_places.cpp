// Where a run of dvardek-owner tree writes, and what it leaves: every
// spelling of --to that is --from, or lies inside it or around it (short
// names, "\\?\", a junction), refused before anything is written; a resident
// killed in the middle of a request whose names were staged, and runs killed
// at any moment, leave nothing under --to but the outputs and the journal
// once a run has ended.
#include "TreeFixture.h"

#include "tests/kit/Links.h"

#include "tools/owner/tree/TreeNames.h"

#include <regex>
#include <set>

namespace {

using namespace treetest;
using owner::tree::ExtendedPath;

std::wstring ShortForm(const std::wstring& path) {
    std::wstring out(32768, L'\0');
    const DWORD n = ::GetShortPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
    return n > 0 && n < out.size() ? out.substr(0, n) : std::wstring();
}

TEST_F(OwnerTree, EverySpellingOfOneFolderIsOneFolder) {
    Doc(L"a.doc", "a");
    Doc(L"sub\\b.doc", "b");
    const std::wstring from = From().substr(0, From().size() - 1);
    const std::wstring shortFrom = ShortForm(from);
    ASSERT_FALSE(shortFrom.empty());
    ASSERT_NE(shortFrom, from) << "Wine always makes short names";
    struct TCase {
        std::wstring to;
        std::vector<std::wstring> extra;
    };
    std::vector<TCase> cases = {
        {shortFrom, {L"--overwrite"}},                   // the very folder: its originals replaced
        {shortFrom + L"\\out", {}},                      // inside it: the walk would walk its own output
        {shortFrom + L"\\sub", {L"--overwrite"}},        // a folder of it that exists
        {ExtendedPath(From()) + L"out", {}},             // "\\?\"
        {ExtendedPath(shortFrom) + L"\\sub\\deeper", {}},
        {ExtendedPath(dir_.Folder()), {}},               // around it
        {dir_ / L"elsewhere", {L"--report", shortFrom + L"\\report.csv"}},  // a report inside it
        {dir_ / L"elsewhere", {L"--report", ExtendedPath(From()) + L"report.csv"}},
        // A report in the folder of partial copies would go with it.
        {dir_ / L"elsewhere", {L"--report", dir_ / L"elsewhere\\dvardek-tree.parts\\report.csv"}},
    };
    if (MakeLink(TLinkKind::Junction, dir_ / L"j", from)) cases.push_back({dir_ / L"j\\out", {}});
    const auto after = Snapshot(dir_.Path());
    for (const auto& c : cases) {
        std::vector<std::wstring> args{L"tree", L"--exe", box_.Exe(), L"--from", from, L"--to", c.to};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = Tool(args);
        EXPECT_EQ(run.nExitCode, 1u) << U8(c.to) << "\n" << run.sOut;
        EXPECT_EQ(Snapshot(dir_.Path()), after) << "nothing written, the originals kept: " << U8(c.to);
    }
}

// The staged request's resident (a name outside the code page, no short
// names) is killed in the middle of the library's call: its staging folder,
// a link to the source and the plain text in flight, goes before the
// document is tried in a fresh resident; the run ends with nothing but the
// outputs and the journal under --to.
TEST_F(OwnerTree, AResidentKilledMidRequestLeavesNothing) {
    ASSERT_TRUE(WriteBytes(box_ / L"Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\n"));
    for (int i = 0; i < 4; ++i) Doc(L"good " + std::to_wstring(i) + L".doc", "good " + std::to_string(i));
    Doc(L"😀 걸림.doc", "hang", standin::TFault::HangExtract);
    const std::wstring callLog = dir_ / L"calls.log";
    const unique_handle tool = StartTree({L"--jobs", L"1", L"--timeout-ms", L"4000"}, callLog);
    ASSERT_TRUE(tool);
    // The staging folders the hanging requests were handed, in order.
    const std::regex staged("~dvardek-([0-9]+)-[0-9]+");
    const auto stagings = [&] {
        std::vector<std::pair<std::string, DWORD>> found;
        for (const std::string& call : StandinCalls(callLog)) {
            std::smatch m;
            if (call.starts_with("DoExtract_r|") && std::regex_search(call, m, staged))
                found.emplace_back(m.str(0), static_cast<DWORD>(std::stoul(m.str(1))));
        }
        return found;
    };
    for (int i = 0; i < 600 && stagings().empty(); ++i) ::Sleep(100);
    ASSERT_EQ(stagings().size(), 1u) << "the staged document was never served";
    const auto [first, pid] = stagings()[0];
    const std::wstring parts = To() + L"dvardek-tree.parts\\";
    EXPECT_TRUE(Exists(parts + Utf8ToWide(first))) << "the situation the test is about";
    {
        const unique_handle resident(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        ASSERT_TRUE(resident);
        ::TerminateProcess(resident.get(), 9);
        ::WaitForSingleObject(resident.get(), 10000);
    }
    for (int i = 0; i < 300 && stagings().size() < 2; ++i) ::Sleep(100);
    ASSERT_EQ(stagings().size(), 2u) << "tried once more in a fresh resident";
    EXPECT_NE(stagings()[1].second, pid);
    EXPECT_FALSE(Exists(parts + Utf8ToWide(first))) << "the killed resident's staging is gone at once";
    ASSERT_EQ(::WaitForSingleObject(tool.get(), 60000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ::GetExitCodeProcess(tool.get(), &code);
    EXPECT_EQ(code, 3u);
    const auto rows = ReadReport(Report(), From());
    EXPECT_EQ(rows.at(L"😀 걸림.doc").outcome, "failed") << rows.at(L"😀 걸림.doc").reason;
    std::map<std::wstring, std::string> expected;
    for (int i = 0; i < 4; ++i) expected[L"good " + std::to_wstring(i) + L".doc"] = "good " + std::to_string(i);
    expected[L"dvardek-tree.journal"] = ReadBytes(Journal());
    EXPECT_EQ(Snapshot(To()), expected) << "nothing under --to but the outputs and the journal";
}

// The tool killed at any moment (its residents die with it), and run again:
// whatever a killed run left in the folder of partial copies, a staged
// request's plain text included, is gone once a run has ended.
TEST_F(OwnerTree, RunsKilledAtAnyMomentLeaveNothingOnceARunEnds) {
    ASSERT_TRUE(WriteBytes(box_ / L"Dvardek.ini", "[Dvardek]\r\nShortNames=0\r\n"));
    for (int i = 0; i < 6; ++i) Doc(L"d" + std::to_wstring(i % 2) + L"\\good " + std::to_wstring(i) + L".doc", "good");
    Doc(L"😀 걸림.doc", "hang", standin::TFault::HangExtract);
    const std::wstring callLog = dir_ / L"calls.log";
    const auto kill = [&](const unique_handle& tool) {
        ::TerminateProcess(tool.get(), 1);
        ::WaitForSingleObject(tool.get(), 10000);
    };
    // Early moments: making the folders, starting residents, first requests.
    for (const DWORD after : {0u, 150u, 400u, 900u}) {
        const unique_handle tool = StartTree({L"--jobs", L"2", L"--timeout-ms", L"60000"}, callLog);
        ASSERT_TRUE(tool);
        ::Sleep(after);
        kill(tool);
    }
    // Inside the staged request, its plain text in the making.
    ::DeleteFileW(callLog.c_str());
    {
        const unique_handle tool = StartTree({L"--jobs", L"1", L"--timeout-ms", L"60000"}, callLog);
        ASSERT_TRUE(tool);
        ASSERT_TRUE(WaitForExtract(callLog, "~dvardek-", 60));
        kill(tool);
    }
    // Its resident goes with the job object, a moment later.
    bool left = false;
    for (int i = 0; i < 50 && !left; ++i, ::Sleep(100))
        for (const auto& [relative, bytes] : Snapshot(To()))
            if (relative.find(L"~dvardek-") != std::wstring::npos) left = true;
    EXPECT_TRUE(left) << "a killed run leaves a staging folder: the situation the test is about";
    // A tool killed while it starts a resident must not leave it outside the
    // job, suspended or running.
    EXPECT_EQ(EndProcessesFrom(box_.Dir(), 10000), 0u) << "residents the killed runs' jobs did not end";
    const auto run = Tree({L"--jobs", L"2", L"--timeout-ms", L"2000"});
    EXPECT_EQ(run.nExitCode, 3u) << run.sOut;
    std::map<std::wstring, std::string> expected;
    for (int i = 0; i < 6; ++i) {
        expected[L"d" + std::to_wstring(i % 2)] = "<dir>";
        expected[L"d" + std::to_wstring(i % 2) + L"\\good " + std::to_wstring(i) + L".doc"] = "good";
    }
    expected[L"dvardek-tree.journal"] = ReadBytes(Journal());
    EXPECT_EQ(Snapshot(To()), expected) << "nothing under --to but the outputs and the journal" << run.sOut;
}

}  // namespace
