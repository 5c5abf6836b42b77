// The C client's ways to fail, which the samples never meet: a request or a
// one-shot run that outlasts its limit, a start that cannot happen or ends
// before the window, and a trace log read while a line is still being
// written. The samples (tests/docs) show its main paths against Dvardek.
#include "dvardek_client.h"

#include "tests/kit/TestKit.h"

namespace {

constexpr char kPlain[] = "plain text of a document\r\n";

TEST(DvardekClient, ARequestPastItsLimitEndsDvardek) {
    TStage stage;
    const std::wstring hangs = stage.MakeDocument(L"hangs", kPlain, {L"--fault", L"hang-extract"});
    DvkResident r{};
    r.requestLimitMs = 1500;
    ASSERT_EQ(DvkStartResident(&r, stage.Exe().c_str(), (stage / L"resident.log").c_str()), DvkOk);
    EXPECT_EQ(r.decryptKind, static_cast<ULONG_PTR>(DvkDecryptWhyRequestKind));
    LRESULT answer = DvkRequestDecrypted;
    EXPECT_EQ(DvkDecrypt(&r, hangs.c_str(), (stage / L"hangs.txt").c_str(), &answer), DvkTimedOut);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(answer, DvkRequestFailed);
    EXPECT_EQ(::WaitForSingleObject(r.process, 0), WAIT_OBJECT_0) << "Dvardek still runs";
    EXPECT_EQ(DvkStopResident(&r), DvkOk) << "a process that has ended is stopped at once";
    EXPECT_EQ(r.process, nullptr);
}

TEST(DvardekClient, AOneShotRunPastItsLimitIsEnded) {
    TStage stage;
    const std::wstring hangs = stage.MakeDocument(L"hangs", kPlain, {L"--fault", L"hang-extract"});
    DWORD code = 0;
    EXPECT_EQ(DvkRunOnce(stage.Exe().c_str(), hangs.c_str(), (stage / L"hangs.txt").c_str(), nullptr, 1500, &code),
              DvkTimedOut);
    EXPECT_EQ(code, 1u) << "ended by the client";
}

// A start that fails says at which step, with the system's error; one that
// ends before its window gives the exit code (fsdpack.exe stands for a
// program that ends at once: it exits with its usage error).
TEST(DvardekClient, StartsThatFailSayWhy) {
    TStage stage;
    DvkResident missing{};
    EXPECT_EQ(DvkStartResident(&missing, (stage / L"none.exe").c_str(), nullptr), DvkStartFailed);
    const DWORD error = ::GetLastError();
    EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << error;
    EXPECT_STREQ(missing.failedStep, L"start Dvardek in a job object");
    EXPECT_EQ(DvkStopResident(&missing), DvkOk);

    const std::wstring fsdpack = stage.CopyIn(L"fsdpack.exe");
    DvkResident ends{};
    EXPECT_EQ(DvkStartResident(&ends, fsdpack.c_str(), nullptr), DvkEndedAtStart);
    EXPECT_NE(ends.exitCode, 0u);
    EXPECT_NE(ends.exitCode, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(DvkStopResident(&ends), DvkOk);

    DWORD code = 0;
    EXPECT_EQ(DvkRunOnce((stage / L"none.exe").c_str(), L"a.fsd", L"a.txt", nullptr, 0, &code), DvkStartFailed);
}

void Collect(void* context, const wchar_t* line) { static_cast<std::vector<std::wstring>*>(context)->push_back(line); }

// Only whole lines are taken: one still being written comes with the next
// call, and the offset never passes it.
TEST(DvardekClient, ReadsWhatTheLogGainedLineByLine) {
    TStage stage;
    const std::wstring log = stage / L"trace.log";
    std::vector<std::wstring> lines;
    LONGLONG offset = 0;
    int count = -1;
    EXPECT_EQ(DvkReadLogGained(log.c_str(), &offset, Collect, &lines, &count), DvkOk) << "no log yet";
    EXPECT_EQ(count, 0);

    const std::string first = U8(L"[2027-01-03 06:00:00] 파수DRM 복호화 시작\r\n[2027-01-03 06:00:01] second\r\n");
    ASSERT_TRUE(WriteBytes(log, first + "[2027-01-03 06:00:02] par"));
    EXPECT_EQ(DvkReadLogGained(log.c_str(), &offset, Collect, &lines, &count), DvkOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(offset, static_cast<LONGLONG>(first.size()));
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"[2027-01-03 06:00:00] 파수DRM 복호화 시작",
                                                L"[2027-01-03 06:00:01] second"}));

    ASSERT_TRUE(WriteBytes(log, first + "[2027-01-03 06:00:02] partial\r\n"));
    lines.clear();
    EXPECT_EQ(DvkReadLogGained(log.c_str(), &offset, Collect, &lines, &count), DvkOk);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"[2027-01-03 06:00:02] partial"}));
    EXPECT_EQ(DvkReadLogGained(log.c_str(), &offset, Collect, &lines, &count), DvkOk);
    EXPECT_EQ(count, 0) << "nothing gained";
}

}  // namespace
