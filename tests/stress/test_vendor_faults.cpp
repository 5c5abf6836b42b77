// The packager library missing, broken or crashing: every request is
// answered (0 while the library cannot serve it, 10 once it can), each
// failure leaves exactly its one log line, a fault inside the library is
// contained every time it happens, a fault the library handles itself is left
// to it, the library's own unwind handlers run, its dependencies come from
// its own folder, and the process lives on until its owner goes. A library
// that is missing or broken needs a resident of its own; the stand-in's
// faults run in one resident that serves them all, one after another.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"
#include "tools/owner/client/OwnerProcess.h"

namespace {

const std::string kPlain = "vendor fault plain text\r\n";

enum class TDoc { Good, Faulty, Absent };
// The one line a request leaves: none, the missing source, the type -1 of a
// library that cannot serve, the handler's exception line of the case's
// fault, the missing header.
enum class TLine { None, NoSource, Unbound, Fault, NoHeader };

struct TStep {
    TDoc doc;
    LRESULT answer;
    TLine line;
};

// The documents and the fault of one case.
struct TDocs {
    std::wstring good, faulty, absent;
    const TLibraryFault* fault = nullptr;
};

// A library that cannot serve: a missing source is reported first, then the
// type query gives -1, every time.
std::vector<TStep> Unserved() {
    const TStep step{TDoc::Good, 0, TLine::Unbound};
    return {{TDoc::Absent, 0, TLine::NoSource}, step, step, step};
}

// Runs the steps against a resident: each answer, its one line (or none), the
// target written, left as it was or never made, the process alive after each.
void RunSteps(TResident& dvardek, TLogTail& log, const TDocs& docs, const std::vector<TStep>& steps,
              const std::wstring& folder) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const TStep& step = steps[i];
        SCOPED_TRACE("request " + std::to_string(i));
        const std::wstring target = folder + L"out-" + std::to_wstring(i) + L".txt";
        // Every other failing request finds its target already there: a
        // failure must leave it as it was.
        const bool existing = step.answer != 10 && i % 2 == 1;
        if (existing) {
            ASSERT_TRUE(WriteBytes(target, "existing target"));
        }
        const std::wstring& doc = step.doc == TDoc::Good ? docs.good : step.doc == TDoc::Faulty ? docs.faulty : docs.absent;
        const LRESULT answer = dvardek.Decrypt(doc, target);
        ASSERT_TRUE(dvardek.Running());
        EXPECT_EQ(answer, step.answer);
        const std::vector<std::wstring> lines = log.NewMessages();
        switch (step.line) {
            case TLine::None: EXPECT_EQ(U8Lines(lines), U8Lines({})); break;
            case TLine::NoSource: EXPECT_EQ(U8Lines(lines), U8Lines({NoSourceLine(doc)})); break;
            case TLine::Unbound: EXPECT_EQ(U8Lines(lines), U8Lines({NotProtectedLine(doc, -1)})); break;
            case TLine::NoHeader: EXPECT_EQ(U8Lines(lines), U8Lines({NoHeaderLine(doc)})); break;
            case TLine::Fault:
                ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(U8Lines(lines));
                ASSERT_NE(docs.fault, nullptr);
                EXPECT_TRUE(IsHandlerException(lines[0], docs.fault->className, docs.fault->message)) << U8(lines[0]);
                break;
        }
        if (step.answer == 10) {
            EXPECT_EQ(ReadBytes(target), kPlain);
        } else if (existing) {
            EXPECT_EQ(ReadBytes(target), "existing target") << "a failed request changed it";
        } else {
            EXPECT_FALSE(FileExists(target)) << "a failed request left a target";
        }
    }
}

// ------------------------------------------- a library missing or broken

struct TCase {
    const char* name;
    TLibrary library;
    const wchar_t* zeroNew;  // DVK_STANDIN_ZERO_NEW for the process, or null
    std::vector<TStep> steps;
};

const TCase kCases[] = {
    {"NoLibrary", TLibrary::None, nullptr, Unserved()},
    // A file beside the executable that is no library: the good one in
    // "conf\" is not tried.
    {"UnloadableLibrary", TLibrary::Unloadable, nullptr, Unserved()},
    {"NoWorkPackagerNew", TLibrary::NoNew, nullptr, Unserved()},
    {"NoGetFileType", TLibrary::NoType, nullptr, Unserved()},
    // A packager handle of 0 leaves the binding unbound; each next request
    // binds again, and once the handle is not 0 it serves.
    {"ZeroHandleThreeTimesThenRecovery",
     TLibrary::Standin,
     L"3",
     {{TDoc::Good, 0, TLine::Unbound},
      {TDoc::Good, 0, TLine::Unbound},
      {TDoc::Good, 0, TLine::Unbound},
      {TDoc::Good, 10, TLine::None},
      {TDoc::Good, 10, TLine::None}}},
    {"LibraryInTheConfFolderOnly", TLibrary::InConf, nullptr, {{TDoc::Good, 10, TLine::None}}},
    {"DependencyFromTheLibrarysOwnFolder", TLibrary::Helper, nullptr, {{TDoc::Good, 10, TLine::None}}},
    {"DependencyNeverFromTheWorkingFolder", TLibrary::HelperMissing, nullptr, Unserved()},
};

class VendorFault : public testing::TestWithParam<TCase> {};

}  // namespace

TEST_P(VendorFault, EachRequestAnsweredAndLoggedOnceProcessLives) {
    const TCase& c = GetParam();
    TStage stage(c.library);
    const TDocs docs{stage.MakeDocument(L"good", kPlain), {}, stage / L"absent.fsd"};

    std::optional<TResident> dvardek;
    {
        const TScopedEnv zeroNew(L"DVK_STANDIN_ZERO_NEW", c.zeroNew);
        dvardek.emplace(stage, TResidentSetup{.inWorkDir = true});
    }
    ASSERT_TRUE(dvardek->Ready());
    TLogTail log(stage.LogPath());
    RunSteps(*dvardek, log, docs, c.steps, stage.Dir());
    dvardek->CloseMutex();
    EXPECT_EQ(dvardek->WaitExit(10000), std::optional<DWORD>(99));
    EXPECT_FALSE(FileExists(stage.PlantedMarker())) << "a library was loaded from the working folder";
}

INSTANTIATE_TEST_SUITE_P(Table, VendorFault, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.name); });

// ------------------------------------------- the stand-in's faults, one resident

namespace {

struct TFaultCase {
    const char* name;
    const wchar_t* fault;           // fsdpack's --fault of the faulty document
    const TLibraryFault* contained; // the fault as the caller sees it; null: none reaches it
    std::vector<TStep> steps;
};

// A faulting call, then a good document, twice: the containment must hold
// for every fault, not only the first.
std::vector<TStep> Faulting() {
    const TStep fault{TDoc::Faulty, 0, TLine::Fault};
    const TStep good{TDoc::Good, 10, TLine::None};
    return {fault, good, fault, good};
}

// Faults the library handles itself: every request is served.
std::vector<TStep> Handled() {
    const TStep faulty{TDoc::Faulty, 10, TLine::None};
    const TStep good{TDoc::Good, 10, TLine::None};
    return {faulty, good, faulty};
}

std::vector<TFaultCase> FaultCases() {
    std::vector<TFaultCase> cases;
    for (const TLibraryFault& f : LibraryFaults) cases.push_back({f.name, f.fault, &f, Faulting()});
    for (const THandledFault& f : HandledFaults) cases.push_back({f.name, f.fault, nullptr, Handled()});
    cases.push_back({"NullHeader",
                     L"null-header",
                     nullptr,
                     {{TDoc::Faulty, 0, TLine::NoHeader}, {TDoc::Good, 10, TLine::None}, {TDoc::Faulty, 0, TLine::NoHeader}}});
    return cases;
}

// The first case's first request is the resident's first library call.
class LibraryFault : public TSharedResidentTest, public testing::WithParamInterface<TFaultCase> {
public:
    static void SetUpTestSuite() { UseSharedResident({.resident = {.inWorkDir = true}, .callLog = true}); }
};

}  // namespace

TEST_P(LibraryFault, ContainedEveryTimeAndTheWindowServesOn) {
    const TFaultCase& c = GetParam();
    const TDocs docs{Doc(L"good.fsd", kPlain), Doc(L"fault.fsd", kPlain, {L"--fault", c.fault}), CasePath(L"absent.fsd"),
                     c.contained};
    const size_t unwindsBefore = UnwindLines(CallLog());
    TLogTail log(Stage().LogPath());
    RunSteps(Resident(), log, docs, c.steps, CaseDir());
    const size_t faults = c.contained && c.contained->unwinds ? 2 : 0;
    EXPECT_EQ(UnwindLines(CallLog()) - unwindsBefore, faults) << "the library's unwind handler for each fault";
}

INSTANTIATE_TEST_SUITE_P(Table, LibraryFault, testing::ValuesIn(FaultCases()),
                         [](const testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ one-shot runs

namespace {

class VendorFaultOneShot : public testing::TestWithParam<TLibraryFault> {};

}  // namespace

// A fault in a one-shot run: the process ends by itself with exit code 3, not
// as a crash; the fault is reported once, after the start line, both in the
// trace log (still open when it is traced) and at the debugger; nothing is
// written or removed.
TEST_P(VendorFaultOneShot, FaultEndsTheRunWithThreeAndIsReportedOnce) {
    const TLibraryFault& c = GetParam();
    TStage stage;
    const std::wstring doc = stage.MakeDocument(L"fault", kPlain, {L"--fault", c.fault});
    const std::wstring target = stage / L"out.txt";
    ASSERT_TRUE(stage.WriteParam(stage.OneShotParam(doc, target)));
    auto before = Snapshot(stage.Dir());
    before.erase(L"#fsd.dat");

    const std::wstring callLog = stage / L"calls.log";
    const TStage::TDebugResult run = [&] {
        const TScopedEnv calls(L"DVK_STANDIN_LOG", callLog);
        return stage.RunDebug({});
    }();
    ASSERT_TRUE(run.started);
    std::printf("one-shot %s: exit code %lu; debugger lines:\n", c.name, static_cast<unsigned long>(run.exitCode));
    for (const auto& line : run.messages) std::printf("  %s\n", WideToUtf8(line).c_str());
    EXPECT_EQ(run.exitCode, 3u);

    size_t naming = 0;
    for (const auto& line : run.messages) naming += Contains(line, c.entry) ? 1 : 0;
    EXPECT_EQ(naming, 1u) << "the fault must be reported exactly once";
    // The owner reads the run's outcome from the log file it asked for: the
    // fault's line belongs there, after the start line.
    const std::wstring head = std::wstring(L"ENvException .. ") + c.className + L", Msg=\"" + c.message;
    for (const auto& lines : {stage.LogLines(), run.messages}) {
        ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(U8Lines(lines));
        EXPECT_EQ(U8(lines[0]), U8(StartLine(doc, target)));
        EXPECT_TRUE(lines[1].starts_with(head)) << U8(lines[1]);
        EXPECT_TRUE(lines[1].ends_with(L"\", Info = Fail .. wWinMain()")) << U8(lines[1]);
    }
    EXPECT_EQ(UnwindLines(callLog), c.unwinds ? 1u : 0u);
    auto after = Snapshot(stage.Dir());
    after.erase(L"trace.log");
    after.erase(L"calls.log");
    EXPECT_EQ(after, before) << "the source stays and no target is left";
}

INSTANTIATE_TEST_SUITE_P(Table, VendorFaultOneShot, testing::ValuesIn(LibraryFaults),
                         [](const testing::TestParamInfo<TLibraryFault>& info) { return std::string(info.param.name); });

namespace {

struct TOneShotServedCase {
    const char* name;
    TLibrary library;
    const wchar_t* fault;  // fsdpack --fault, or null
    bool decrypts;         // false: the library cannot be bound
};

std::vector<TOneShotServedCase> OneShotServedCases() {
    std::vector<TOneShotServedCase> cases;
    for (const THandledFault& f : HandledFaults) cases.push_back({f.name, TLibrary::Standin, f.fault, true});
    cases.push_back({"DependencyFromTheLibrarysOwnFolder", TLibrary::Helper, nullptr, true});
    cases.push_back({"DependencyNeverFromTheWorkingFolder", TLibrary::HelperMissing, nullptr, false});
    return cases;
}

class VendorServedOneShot : public testing::TestWithParam<TOneShotServedCase> {};

}  // namespace

// A one-shot run started in a working folder that holds a planted helper, as
// an owner may start it anywhere: what the library handles itself, it handles.
TEST_P(VendorServedOneShot, RunDecryptsAndNothingComesFromTheWorkingFolder) {
    const TOneShotServedCase& c = GetParam();
    TStage stage(c.library);
    const std::wstring doc =
        stage.MakeDocument(L"doc", kPlain, c.fault ? std::vector<std::wstring>{L"--fault", c.fault} : std::vector<std::wstring>{});
    const std::wstring target = stage / L"out.txt";
    ASSERT_TRUE(stage.WriteParam(stage.OneShotParam(doc, target)));

    owner::TDvardekProcess dvardek;
    ASSERT_TRUE(StartDvardek(dvardek, stage.Exe(), {}, stage.WorkDir()));
    EXPECT_EQ(dvardek.WaitExit(30000), std::optional<DWORD>(0));
    const std::vector<std::wstring> logLines = stage.LogLines();
    ASSERT_EQ(logLines.size(), 2u);
    if (c.decrypts) {
        EXPECT_EQ(U8(logLines[1]), U8(OneShotDoneLine));
        EXPECT_EQ(ReadBytes(target), kPlain);
    } else {
        EXPECT_EQ(U8(logLines[1]), U8(NotProtectedLine(doc, -1)));
        EXPECT_FALSE(FileExists(target));
    }
    EXPECT_FALSE(FileExists(stage.PlantedMarker())) << "a library was loaded from the working folder";
}

INSTANTIATE_TEST_SUITE_P(Table, VendorServedOneShot, testing::ValuesIn(OneShotServedCases()),
                         [](const testing::TestParamInfo<TOneShotServedCase>& info) {
                             return std::string(info.param.name);
                         });
