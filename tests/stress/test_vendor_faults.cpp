// The packager library missing, broken or crashing, each in a fresh resident
// Dvardek: every request is answered (0 while the library cannot serve it,
// 10 once it can), each failure leaves exactly one log line, a fault inside
// the library is contained every time it happens, a fault the library
// handles itself is left to it, the library's own unwind handlers run, its
// dependencies come from its own folder, and the process lives on until its
// owner goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

enum class TDoc { Good, Faulty };

struct TStep {
    TDoc doc;
    LRESULT answer;
    std::vector<std::wstring> line;  // fragments of the one log line; empty: no line at all
};

struct TCase {
    const char* name;
    TLibrary library;
    const wchar_t* zeroNew;  // DVK_STANDIN_ZERO_NEW for the process, or null
    const wchar_t* fault;    // fsdpack --fault of the faulty document, or null
    std::vector<TStep> steps;
    size_t unwinds = 0;  // "unwound|..." lines the library's unwind handler writes to its call log
};

const std::wstring kNotProtected = L"파수DRM 파일이 아닙니다. Path=";
const std::wstring kCaught = L"Fail .. process_WM_COPYDATA()";

// A library that cannot serve: the type query gives -1, every time.
std::vector<TStep> Unserved() {
    const TStep step{TDoc::Good, 0, {kNotProtected, L"good.fsd, Type=-1"}};
    return {step, step, step};
}

// A faulting call, then a good document, twice: the containment must hold
// for every fault, not only the first.
std::vector<TStep> Faulting(const wchar_t* sExport) {
    const TStep fault{TDoc::Faulty, 0, {kCaught, L"TDlgvardekMain", sExport}};
    const TStep good{TDoc::Good, 10, {}};
    return {fault, good, fault, good};
}

// Faults the library handles itself: every request is served.
std::vector<TStep> Handled() {
    const TStep faulty{TDoc::Faulty, 10, {}};
    const TStep good{TDoc::Good, 10, {}};
    return {faulty, good, faulty};
}

const TCase kCases[] = {
    {"NoLibrary", TLibrary::None, nullptr, nullptr, Unserved()},
    {"UnloadableLibrary", TLibrary::Unloadable, nullptr, nullptr, Unserved()},
    {"NoWorkPackagerNew", TLibrary::NoNew, nullptr, nullptr, Unserved()},
    {"NoGetFileType", TLibrary::NoType, nullptr, nullptr, Unserved()},
    {"ZeroHandleThreeTimesThenRecovery",
     TLibrary::Standin,
     L"3",
     nullptr,
     {{TDoc::Good, 0, {kNotProtected, L"Type=-1"}},
      {TDoc::Good, 0, {kNotProtected, L"Type=-1"}},
      {TDoc::Good, 0, {kNotProtected, L"Type=-1"}},
      {TDoc::Good, 10, {}},
      {TDoc::Good, 10, {}}}},
    {"AccessViolationInTypeQuery", TLibrary::Standin, nullptr, L"av-type", Faulting(L"GetFileType_r")},
    {"AccessViolationInHeaderQuery", TLibrary::Standin, nullptr, L"av-header", Faulting(L"GetFileHeader_r")},
    {"AccessViolationInExtract", TLibrary::Standin, nullptr, L"av-extract", Faulting(L"DoExtract_r")},
    {"DivideByZeroInExtract", TLibrary::Standin, nullptr, L"div-extract", Faulting(L"DoExtract_r")},
    {"AccessViolationUnwindingTheLibrary", TLibrary::Standin, nullptr, L"av-unwind", Faulting(L"DoExtract_r"), 2},
    {"FaultTakenByTheLibrarysOwnHandler", TLibrary::Standin, nullptr, L"handled-av", Handled()},
    {"FaultHandledInsideASystemRoutine", TLibrary::Standin, nullptr, L"handled-probe", Handled()},
    {"DependencyFromTheLibrarysOwnFolder", TLibrary::Helper, nullptr, nullptr, {{TDoc::Good, 10, {}}}},
    {"DependencyNeverFromTheWorkingFolder", TLibrary::HelperMissing, nullptr, nullptr, Unserved()},
    {"NullHeader",
     TLibrary::Standin,
     nullptr,
     L"null-header",
     {{TDoc::Faulty, 0, {L"파일 헤더 정보를 가져올 수 없습니다. Path=", L"fault.fsd"}},
      {TDoc::Good, 10, {}},
      {TDoc::Faulty, 0, {L"파일 헤더 정보를 가져올 수 없습니다. Path="}}}},
};

// The call log's lines written by the library's unwind handler.
size_t UnwindLines(const std::wstring& callLog) {
    const std::string calls = ReadBytes(callLog);
    size_t count = 0;
    for (size_t at = calls.find("unwound|DoExtract_r\n"); at != std::string::npos;
         at = calls.find("unwound|DoExtract_r\n", at + 1))
        ++count;
    return count;
}

class VendorFault : public testing::TestWithParam<TCase> {};

// The parameter file of a one-shot run of doc to target, logged in the stage.
bool WriteOneShotParam(const TStage& stage, const std::wstring& doc, const std::wstring& target) {
    owner::TOwnerParam param;
    param.Trace = true;
    param.TracePath = stage.LogPath();
    param.EncPath = doc;
    param.DecPath = target;
    return owner::WriteParamFile(stage.ParamPath(), owner::MakeParamJson(param));
}

}  // namespace

TEST_P(VendorFault, EachRequestAnsweredAndLoggedOnceProcessLives) {
    const TCase& c = GetParam();
    TStage stage(c.library);
    const std::string plain = "vendor fault plain text\r\n";
    const std::wstring good = stage.MakeDocument(L"good", plain);
    const std::wstring faulty = c.fault ? stage.MakeDocument(L"fault", plain, {L"--fault", c.fault}) : good;

    const std::wstring callLog = stage / L"calls.log";
    std::optional<TResident> dvardek;
    {
        const TScopedEnv zeroNew(L"DVK_STANDIN_ZERO_NEW", c.zeroNew);
        const TScopedEnv calls(L"DVK_STANDIN_LOG", callLog.c_str());
        dvardek.emplace(stage, TResidentSetup{.inWorkDir = true});
    }
    ASSERT_TRUE(dvardek->Ready());
    TLogTail log(stage.LogPath());

    for (size_t i = 0; i < c.steps.size(); ++i) {
        const TStep& step = c.steps[i];
        const std::wstring target = stage / (L"out-" + std::to_wstring(i) + L".txt");
        // Every other failing request finds its target already there: a
        // failure must leave it as it was.
        const bool existing = step.answer != 10 && i % 2 == 1;
        if (existing) {
            ASSERT_TRUE(WriteBytes(target, "existing target"));
        }
        const LRESULT answer = dvardek->Decrypt(step.doc == TDoc::Good ? good : faulty, target);
        ASSERT_TRUE(dvardek->Running()) << "request " << i;
        EXPECT_EQ(answer, step.answer) << "request " << i;
        const std::vector<std::wstring> lines = log.NewLines();
        if (step.line.empty()) {
            EXPECT_TRUE(lines.empty()) << "request " << i << ": " << (lines.empty() ? "" : WideToUtf8(lines[0]));
        } else {
            ASSERT_EQ(lines.size(), 1u) << "request " << i;
            for (const auto& fragment : step.line)
                EXPECT_TRUE(Contains(lines[0], fragment))
                    << "request " << i << ": \"" << WideToUtf8(lines[0]) << "\" lacks \"" << WideToUtf8(fragment) << "\"";
        }
        if (step.answer == 10) {
            EXPECT_EQ(ReadBytes(target), plain) << "request " << i;
        } else if (existing) {
            EXPECT_EQ(ReadBytes(target), "existing target") << "request " << i << ": a failed request changed it";
        } else {
            EXPECT_FALSE(FileExists(target)) << "request " << i << ": a failed request left a target";
        }
    }
    dvardek->CloseMutex();
    EXPECT_EQ(dvardek->WaitExit(10000), std::optional<DWORD>(99));
    EXPECT_EQ(UnwindLines(callLog), c.unwinds);
    EXPECT_FALSE(FileExists(stage.PlantedMarker())) << "a library was loaded from the working folder";
}

INSTANTIATE_TEST_SUITE_P(Table, VendorFault, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

namespace {

struct TOneShotCase {
    const char* name;
    const wchar_t* fault;
    const wchar_t* sExport;
    size_t unwinds = 0;  // as in the resident table
};

const TOneShotCase kOneShotCases[] = {
    {"AccessViolationInTypeQuery", L"av-type", L"GetFileType_r"},
    {"AccessViolationInHeaderQuery", L"av-header", L"GetFileHeader_r"},
    {"AccessViolationInExtract", L"av-extract", L"DoExtract_r"},
    {"DivideByZeroInExtract", L"div-extract", L"DoExtract_r"},
    {"AccessViolationUnwindingTheLibrary", L"av-unwind", L"DoExtract_r", 1},
};

class VendorFaultOneShot : public testing::TestWithParam<TOneShotCase> {};

}  // namespace

// A fault in a one-shot run: the process must end by itself, not as a crash,
// with the fault reported once and nothing written or removed.
TEST_P(VendorFaultOneShot, FaultEndsTheRunQuietlyAndIsReportedOnce) {
    const TOneShotCase& c = GetParam();
    TStage stage;
    const std::string plain = "one-shot fault plain text\r\n";
    const std::wstring doc = stage.MakeDocument(L"fault", plain, {L"--fault", c.fault});
    const std::wstring target = stage / L"out.txt";
    ASSERT_TRUE(WriteOneShotParam(stage, doc, target));
    auto before = Snapshot(stage.Dir());
    before.erase(L"#fsd.dat");

    const std::wstring callLog = stage / L"calls.log";
    const TDebugRun run = [&] {
        const TScopedEnv calls(L"DVK_STANDIN_LOG", callLog.c_str());
        return RunUnderDebugger(owner::BuildCommandLine(stage.Exe(), {}));
    }();
    ASSERT_TRUE(run.started);
    std::printf("one-shot %s: exit code %lu; debugger lines:\n", c.name, static_cast<unsigned long>(run.exitCode));
    for (const auto& line : run.lines) std::printf("  %s\n", WideToUtf8(line).c_str());
    const std::vector<std::wstring> logLines = stage.RawLogLines();
    std::printf("  log file lines: %zu\n", logLines.size());
    EXPECT_LT(run.exitCode, 0xC0000000u) << "the process ended as a crash";

    size_t naming = 0;
    for (const auto& line : run.lines) naming += Contains(line, c.sExport) ? 1 : 0;
    EXPECT_EQ(naming, 1u) << "the fault must be reported exactly once";
    // The owner reads the run's outcome from the log file it asked for: the
    // fault's line belongs there, after the start line.
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_TRUE(Contains(logLines[1], c.sExport)) << WideToUtf8(logLines[1]);
    EXPECT_EQ(UnwindLines(callLog), c.unwinds);
    auto after = Snapshot(stage.Dir());
    after.erase(L"trace.log");
    after.erase(L"calls.log");
    EXPECT_EQ(after, before) << "the source stays and no target is left";
}

INSTANTIATE_TEST_SUITE_P(Table, VendorFaultOneShot, testing::ValuesIn(kOneShotCases),
                         [](const testing::TestParamInfo<TOneShotCase>& info) { return std::string(info.param.name); });

namespace {

struct TOneShotServedCase {
    const char* name;
    TLibrary library;
    const wchar_t* fault;  // fsdpack --fault, or null
    bool decrypts;         // false: the library cannot be bound
};

const TOneShotServedCase kOneShotServedCases[] = {
    {"FaultTakenByTheLibrarysOwnHandler", TLibrary::Standin, L"handled-av", true},
    {"FaultHandledInsideASystemRoutine", TLibrary::Standin, L"handled-probe", true},
    {"DependencyFromTheLibrarysOwnFolder", TLibrary::Helper, nullptr, true},
    {"DependencyNeverFromTheWorkingFolder", TLibrary::HelperMissing, nullptr, false},
};

class VendorServedOneShot : public testing::TestWithParam<TOneShotServedCase> {};

}  // namespace

// A one-shot run started in a working folder that holds a planted helper, as
// an owner may start it anywhere: what the library handles itself, it handles.
TEST_P(VendorServedOneShot, RunDecryptsAndNothingComesFromTheWorkingFolder) {
    const TOneShotServedCase& c = GetParam();
    TStage stage(c.library);
    const std::string plain = "one-shot served plain text\r\n";
    const std::wstring doc =
        stage.MakeDocument(L"doc", plain, c.fault ? std::vector<std::wstring>{L"--fault", c.fault} : std::vector<std::wstring>{});
    const std::wstring target = stage / L"out.txt";
    ASSERT_TRUE(WriteOneShotParam(stage, doc, target));

    owner::TDvardekProcess dvardek;
    ASSERT_TRUE(dvardek.Start(stage.Exe(), {}, stage.WorkDir()));
    EXPECT_EQ(dvardek.WaitExit(30000), std::optional<DWORD>(0));
    const std::vector<std::wstring> logLines = stage.RawLogLines();
    ASSERT_EQ(logLines.size(), 2u);
    if (c.decrypts) {
        EXPECT_TRUE(Contains(logLines[1], L"파수DRM 복호화 성공")) << WideToUtf8(logLines[1]);
        EXPECT_EQ(ReadBytes(target), plain);
    } else {
        EXPECT_TRUE(Contains(logLines[1], L"Type=-1")) << WideToUtf8(logLines[1]);
        EXPECT_FALSE(FileExists(target));
    }
    EXPECT_FALSE(FileExists(stage.PlantedMarker())) << "a library was loaded from the working folder";
}

INSTANTIATE_TEST_SUITE_P(Table, VendorServedOneShot, testing::ValuesIn(kOneShotServedCases),
                         [](const testing::TestParamInfo<TOneShotServedCase>& info) {
                             return std::string(info.param.name);
                         });

