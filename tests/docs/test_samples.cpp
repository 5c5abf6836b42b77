// The owner samples of docs/sample, run as an owner runs them: Dvardek.exe
// and the stand-in library in a stage, documents made by the test kit, the sample
// started with their paths. What it prints, its exit code and the plain files
// it leaves are what the guide promises an owner. The resident samples, C and
// Delphi, are one table of cases; each names the request kind it chose, and
// what it prints for a failed request follows from that kind.
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerProcess.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr char kPlain[] = "보고서 본문, plain text\r\n";
constexpr DWORD kDied = 0xC00000FD;  // the stand-in's exit-extract fault

std::vector<std::string> Lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(out.substr(at, end - at - (end > at && out[end - 1] == '\r' ? 1 : 0)));
    if (at < out.size()) lines.push_back(out.substr(at));
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::wstring& line) {
    return std::find(lines.begin(), lines.end(), U8(line)) != lines.end();
}

// A trace-log line as the samples print it: "    log: [yyyy-mm-dd hh:nn:ss] <message>".
bool HasLogLine(const std::vector<std::string>& lines, const std::wstring& message) {
    const std::string tail = "] " + U8(message);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("    log: [", 0) == 0 && l.size() > tail.size() && l.ends_with(tail);
    });
}

std::wstring Sample(const std::wstring& path) { return BinFolder() + L"samples\\" + path; }

// The parameter files in the clients' private folder.
std::set<std::wstring> ParamFiles() {
    std::set<std::wstring> names;
    wchar_t base[MAX_PATH];
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) return names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((std::wstring(base) + L"\\DvardekOwner\\fsd-*.json").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.insert(found.cFileName);
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Parameter files left since "before": a client deletes one that Dvardek did
// not read, and Dvardek deletes the ones it read. A file of another test's
// sample running at the same time is gone within moments; a file left stays.
std::set<std::wstring> ParamFilesLeft(const std::set<std::wstring>& before) {
    std::set<std::wstring> left;
    for (const std::wstring& name : ParamFiles())
        if (!before.contains(name)) left.insert(name);
    if (left.empty()) return left;
    ::Sleep(3000);
    const std::set<std::wstring> now = ParamFiles();
    std::erase_if(left, [&](const std::wstring& name) { return !now.contains(name); });
    return left;
}

// A sample, by the language it is written in.
struct TSample {
    const char* name;
    std::wstring exe;
};
void PrintTo(const TSample& sample, std::ostream* os) { *os << sample.name; }

class OneShotSample : public ::testing::TestWithParam<TSample> {
protected:
    void SetUp() override { ASSERT_TRUE(Exists(GetParam().exe)) << U8(GetParam().exe) << " is not built"; }
};

TEST_P(OneShotSample, DecryptsOrSaysWhy) {
    TStage stage;
    const std::wstring out = stage.MakeFolder(L"out"), log = stage / L"logs\\oneshot.log";
    const std::wstring good = stage.MakeDocument(L"good", kPlain), plain = stage / L"plain.txt",
                       faulty = stage.MakeDocument(L"faulty", kPlain, {L"--fault", L"av-extract"}),
                       dies = stage.MakeDocument(L"dies", kPlain, {L"--fault", L"exit-extract"}),
                       missing = stage / L"missing.fsd";
    ASSERT_TRUE(WriteBytes(plain, "not a document"));
    ASSERT_TRUE(WriteBytes(out + L"good.txt", "an old copy, deleted first"));
    const std::set<std::wstring> filesBefore = ParamFiles();
    struct TCase {
        std::wstring source;
        DWORD exitCode;
        std::wstring says;     // the last line printed
        std::wstring logLine;  // a line of the trace log printed before it; empty: none
        bool written;
    } cases[] = {
        {good, 0, good + L": decrypted", OneShotDoneLine, true},
        {plain, 1, plain + L": not decrypted: not-protected", NotProtectedLine(plain, 0), false},
        {missing, 1, missing + L": not decrypted: source-missing", L"", false},
        {faulty, 1, faulty + L": not decrypted: library-fault", L"", false},
        {dies, 2, dies + L": Dvardek ended with exit code 0xC00000FD", L"", false},
    };
    for (const TCase& c : cases) {
        const std::wstring destination = out + c.source.substr(c.source.rfind(L'\\') + 1) + L".txt";
        const TProcessResult run = RunProcess(GetParam().exe, {stage.Exe(), c.source, destination, log});
        const std::vector<std::string> lines = Lines(run.sOut);
        SCOPED_TRACE(run.sOut);
        EXPECT_EQ(run.nExitCode, c.exitCode);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), U8(c.says));
        if (!c.logLine.empty()) {
            EXPECT_TRUE(HasLogLine(lines, c.logLine));
        }
        EXPECT_EQ(ReadBytes(destination), c.written ? kPlain : "<missing>");
    }
    // A relative trace path is made absolute: the lines are where the owner looks.
    const std::wstring relative = L"relative-" + std::to_wstring(::GetCurrentProcessId()) + L".log";
    const TProcessResult run = RunProcess(GetParam().exe, {stage.Exe(), plain, out + L"plain.txt", relative});
    SCOPED_TRACE(run.sOut);
    EXPECT_TRUE(HasLogLine(Lines(run.sOut), NotProtectedLine(plain, 0)));
    ::DeleteFileW(relative.c_str());
    EXPECT_TRUE(ParamFilesLeft(filesBefore).empty());
}

INSTANTIATE_TEST_SUITE_P(Owner, OneShotSample,
                         ::testing::Values(TSample{"C", Sample(L"oneshot-owner.exe")},
                                           TSample{"Delphi", Sample(L"delphi\\win64\\OneShotOwner.exe")}),
                         [](const auto& info) { return std::string(info.param.name); });

class ResidentSample : public ::testing::TestWithParam<TSample> {
protected:
    void SetUp() override {
        ASSERT_TRUE(Exists(GetParam().exe)) << U8(GetParam().exe) << " is not built";
        filesBefore = ParamFiles();
    }
    void TearDown() override { EXPECT_TRUE(ParamFilesLeft(filesBefore).empty()); }

    TProcessResult Run(const std::vector<std::wstring>& pairs) const {
        std::vector<std::wstring> args{stage.Exe(), log};
        args.insert(args.end(), pairs.begin(), pairs.end());
        return RunProcess(GetParam().exe, args);
    }

    TStage stage;
    const std::wstring out = stage.MakeFolder(L"out"), log = stage / L"logs\\resident.log";
    std::set<std::wstring> filesBefore;
};

TEST_P(ResidentSample, DecryptsEachFileAndSaysWhyForTheOthers) {
    const std::wstring first = stage.MakeDocument(L"first", kPlain), second = stage.MakeDocument(L"second", kPlain),
                       plain = stage / L"plain.txt", missing = stage / L"missing.fsd";
    ASSERT_TRUE(WriteBytes(plain, "not a document"));
    ASSERT_TRUE(WriteBytes(out + L"second.txt", "an old copy, deleted first"));
    const TProcessResult run = Run({first, out + L"first.txt", missing, out + L"missing.txt", plain,
                                    out + L"plain.txt", second, out + L"second.txt"});
    const std::vector<std::string> lines = Lines(run.sOut);
    SCOPED_TRACE(run.sOut);
    EXPECT_EQ(run.nExitCode, 1u) << "some files were not decrypted";
    ASSERT_FALSE(lines.empty());

    // A Dvardek that answers the question of kinds with 0 (or anything below
    // 3) is asked with kind 1; one that serves kind 3 with that kind.
    unsigned kind = 0, served = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "request kind %u (Dvardek serves kinds up to %u)", &kind, &served), 2);
    const bool saysWhy = served >= 3;
    EXPECT_EQ(kind, saysWhy ? 3u : 1u);
    EXPECT_TRUE(HasLine(lines, first + L": decrypted"));
    EXPECT_TRUE(HasLine(lines, second + L": decrypted"));
    EXPECT_TRUE(HasLine(lines, missing + L": not decrypted: " + (saysWhy ? L"source-missing" : L"failed")));
    EXPECT_TRUE(HasLine(lines, plain + L": not decrypted: " + (saysWhy ? L"not-protected" : L"failed")));
    if (!saysWhy) {
        EXPECT_TRUE(HasLogLine(lines, NoSourceLine(missing)));
        EXPECT_TRUE(HasLogLine(lines, NotProtectedLine(plain, 0)));
    }
    EXPECT_EQ(lines.back(), "Dvardek ended with exit code 99");
    EXPECT_EQ(ReadBytes(out + L"first.txt"), kPlain);
    EXPECT_EQ(ReadBytes(out + L"second.txt"), kPlain);
}

// The kind a sample decrypts with follows the window's answer to the question
// of kinds, asked once: a stand-in for Dvardek (the owner tests' fake
// resident) answers it as told, kind 1 with 10 and kind 3 with the answer
// given, any other kind with 0, so an answer shows which kind was sent.
TEST_P(ResidentSample, DecryptsWithTheKindTheWindowServes) {
    const std::wstring older = stage.MakeFolder(L"fake");
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"owner_fake_resident.exe").c_str(), (older + L"Dvardek.exe").c_str(),
                            FALSE));
    const std::wstring source = stage / L"any.fsd";
    struct TCase {
        const wchar_t* serves;  // the answer to the question of kinds
        const wchar_t* answer;  // to kind 3
        std::string kind;       // the sample's first line
        std::wstring says;
    } cases[] = {
        {L"0", L"21", "request kind 1 (Dvardek serves kinds up to 0)", L"decrypted"},
        {L"2", L"21", "request kind 1 (Dvardek serves kinds up to 2)", L"decrypted"},
        {L"3", L"21", "request kind 3 (Dvardek serves kinds up to 3)", L"not decrypted: source-missing"},
        {L"4", L"52", "request kind 3 (Dvardek serves kinds up to 4)", L"not decrypted: busy"},
    };
    for (const TCase& c : cases) {
        const TScopedEnv serves(L"DVK_FAKE_SERVES", c.serves), answer(L"DVK_FAKE_ANSWER", c.answer);
        const TProcessResult run = RunProcess(GetParam().exe, {older + L"Dvardek.exe", log, source, out + L"any.txt"});
        const std::vector<std::string> lines = Lines(run.sOut);
        SCOPED_TRACE(run.sOut);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], c.kind);
        EXPECT_EQ(lines[1], U8(source + L": " + c.says));
        EXPECT_EQ(lines[2], "Dvardek ended with exit code 99");
        EXPECT_EQ(run.nExitCode, c.says == L"decrypted" ? 0u : 1u);
    }
}

// A library that ends the process inside a request: the sample tells Dvardek
// ended, with its exit code, and sends nothing more. Under Wine the send then
// fails, as with SMTO_ERRORONEXIT on Windows; the fake resident shows the
// other way Windows tells it, an answer of 0 with no log line.
TEST_P(ResidentSample, TellsWhenDvardekEndsInsideARequest) {
    const std::wstring dies = stage.MakeDocument(L"dies", kPlain, {L"--fault", L"exit-extract"}),
                       after = stage.MakeDocument(L"after", kPlain);
    const TProcessResult run = Run({dies, out + L"dies.txt", after, out + L"after.txt"});
    const std::vector<std::string> lines = Lines(run.sOut);
    SCOPED_TRACE(run.sOut);
    EXPECT_EQ(run.nExitCode, 2u);
    EXPECT_TRUE(HasLine(lines, dies + L": Dvardek ended during the request, exit code 0xC00000FD"));
    EXPECT_EQ(run.sOut.find(U8(after)), std::string::npos) << "nothing sent after";
    EXPECT_EQ(ReadBytes(out + L"after.txt"), "<missing>");

    const std::wstring fake = stage.MakeFolder(L"fake") + L"Dvardek.exe";
    ASSERT_TRUE(::CopyFileW((BinFolder() + L"owner_fake_resident.exe").c_str(), fake.c_str(), FALSE));
    const TScopedEnv serves(L"DVK_FAKE_SERVES", L"0"), diesInside(L"DVK_FAKE_DIES", L"1");
    const TProcessResult answered = RunProcess(GetParam().exe, {fake, log, dies, out + L"dies.txt", after,
                                                                out + L"after.txt"});
    SCOPED_TRACE(answered.sOut);
    EXPECT_EQ(answered.nExitCode, 2u);
    EXPECT_EQ(Lines(answered.sOut), (std::vector<std::string>{
                                        "request kind 1 (Dvardek serves kinds up to 0)",
                                        U8(dies + L": Dvardek ended during the request, exit code 0xC00000FD"),
                                        "Dvardek ended with exit code 3221225725",
                                    }));
}

// A library stuck in a call keeps Dvardek from ever seeing its mutex go: when
// the owner ends (here, killed), its job object ends Dvardek.
TEST_P(ResidentSample, ItsJobObjectEndsDvardekWithTheOwner) {
    const std::wstring hangs = stage.MakeDocument(L"hangs", kPlain, {L"--fault", L"hang-extract"});
    const std::wstring calls = stage / L"standin-calls.log";
    owner::TDvardekProcess sample;
    {
        TScopedEnv standinLog(L"DVK_STANDIN_LOG", calls);  // inherited by Dvardek through the sample
        ASSERT_TRUE(sample.Start(GetParam().exe, {stage.Exe(), log, hangs, out + L"hangs.txt"}));
    }
    // Dvardek is inside the stuck extract once the stand-in has logged the call.
    const ULONGLONG deadline = ::GetTickCount64() + 60000;
    while (ReadBytes(calls).find("DoExtract_r") == std::string::npos && ::GetTickCount64() < deadline) ::Sleep(20);
    ASSERT_NE(ReadBytes(calls).find("DoExtract_r"), std::string::npos);
    const HWND window = ::FindWindowW(L"TDlgvardekMain", L"DlgvardekMain");
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    const unique_handle dvardek(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
    ASSERT_TRUE(dvardek) << "Dvardek's process, by its window";

    sample.Kill();
    EXPECT_EQ(::WaitForSingleObject(dvardek.get(), 20000), WAIT_OBJECT_0) << "Dvardek still runs";
    ::TerminateProcess(dvardek.get(), 1);  // stuck for ever otherwise
}

INSTANTIATE_TEST_SUITE_P(Owner, ResidentSample,
                         ::testing::Values(TSample{"C", Sample(L"resident-owner.exe")},
                                           TSample{"Delphi", Sample(L"delphi\\win64\\ResidentOwner.exe")}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
