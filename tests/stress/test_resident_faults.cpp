// A resident Dvardek under concurrent load and trouble around it: several
// senders at once, several resident processes at once, a trace log held or
// deleted by another process, and the owner going away while requests are in
// flight. Requests are served one at a time, so every sender must get its own
// right answer; diagnostics never stop a request; the watchdog ends the
// process between requests, never in the middle of one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/kit/TestKit.h"

namespace {

const std::string kPlain = "resident fault plain text\r\n";
const std::wstring kMissingLine = L"파수DRM 복호화 대상 파일이 없습니다. EncPath=";

// The kinds a sender cycles through: a source and the answer it must get.
struct TKind {
    std::wstring source;
    LRESULT answer;
};

// What one sender thread saw. GoogleTest assertions are not made on these
// threads; the main thread checks what they collected.
struct TSenderReport {
    size_t sent = 0;
    size_t unanswered = 0;
    std::vector<std::string> wrong;
};

void Sender(const TResident& dvardek, const std::vector<TKind>& kinds, const std::wstring& target, size_t count,
            bool stopAtFirstUnanswered, TSenderReport& report, std::atomic<size_t>& answered) {
    for (size_t i = 0; i < count; ++i) {
        const TKind& kind = kinds[i % kinds.size()];
        const LRESULT answer = dvardek.Decrypt(kind.source, target);
        ++report.sent;
        if (answer == kNoAnswer) {
            ++report.unanswered;
            if (stopAtFirstUnanswered) return;
            continue;
        }
        ++answered;
        if (answer != kind.answer) {
            report.wrong.push_back("request " + std::to_string(i) + " to " + WideToUtf8(kind.source) + ": " +
                                   std::to_string(answer));
            continue;
        }
        if (answer == 10) {
            // Served whole before the next message: the copy is complete.
            if (ReadBytes(target) != kPlain) report.wrong.push_back("request " + std::to_string(i) + ": bad copy");
            ::DeleteFileW(target.c_str());
        }
    }
}

class ResidentFaults : public testing::Test {
protected:
    void SetUp() override {
        good = stage.MakeDocument(L"good", kPlain);
        WriteBytes(stage / L"plain.txt", kPlain);
        kinds = {{good, 10}, {stage / L"missing.fsd", 0}, {stage / L"plain.txt", 0}, {good, 10}};
    }

    TStage stage;
    std::wstring good;
    std::vector<TKind> kinds;
};

}  // namespace

TEST_F(ResidentFaults, ConcurrentSendersEachGetTheirOwnAnswer) {
    TResident dvardek(stage, {.inWorkDir = true});
    ASSERT_TRUE(dvardek.Ready());
    constexpr size_t kSenders = 4, kEach = 400;
    std::vector<TSenderReport> reports(kSenders);
    std::atomic<size_t> answered{0};
    {
        std::vector<std::thread> threads;
        for (size_t t = 0; t < kSenders; ++t)
            threads.emplace_back(Sender, std::cref(dvardek), std::cref(kinds),
                                 stage / (L"out-" + std::to_wstring(t) + L".txt"), kEach, false, std::ref(reports[t]),
                                 std::ref(answered));
        for (auto& thread : threads) thread.join();
    }
    for (size_t t = 0; t < kSenders; ++t) {
        EXPECT_EQ(reports[t].unanswered, 0u) << "sender " << t;
        for (const auto& w : reports[t].wrong) ADD_FAILURE() << "sender " << t << ": " << w;
    }
    // Two failing kinds of four: one line each, whole, none interleaved.
    const std::vector<std::wstring> lines = stage.RawLogLines();
    EXPECT_EQ(lines.size(), kSenders * kEach / 2);
    size_t missing = 0, notProtected = 0;
    for (const auto& line : lines) {
        missing += Contains(line, kMissingLine + (stage / L"missing.fsd")) ? 1 : 0;
        notProtected += Contains(line, L"파수DRM 파일이 아닙니다. Path=" + (stage / L"plain.txt") + L", Type=0") ? 1 : 0;
    }
    EXPECT_EQ(missing, kSenders * kEach / 4);
    EXPECT_EQ(notProtected, kSenders * kEach / 4);
    EXPECT_TRUE(dvardek.Running());
    dvardek.CloseMutex();
    EXPECT_EQ(dvardek.WaitExit(10000), std::optional<DWORD>(99));
}

TEST_F(ResidentFaults, SeveralResidentProcessesServeOnlyTheirOwnOwners) {
    constexpr size_t kProcesses = 4;
    std::vector<std::unique_ptr<TStage>> stages;
    std::vector<std::unique_ptr<TResident>> residents;
    std::vector<std::wstring> docs;
    for (size_t p = 0; p < kProcesses; ++p) {
        stages.push_back(std::make_unique<TStage>());
        docs.push_back(stages[p]->MakeDocument(L"good", kPlain));
        residents.push_back(std::make_unique<TResident>(*stages[p], TResidentSetup{.inWorkDir = true}));
        ASSERT_TRUE(residents[p]->Ready()) << "process " << p;
    }
    for (int round = 0; round < 25; ++round) {
        for (size_t p = 0; p < kProcesses; ++p) {
            const std::wstring target = *stages[p] / L"out.txt";
            ASSERT_EQ(residents[p]->Decrypt(docs[p], target), 10) << "process " << p << ", round " << round;
            ASSERT_EQ(ReadBytes(target), kPlain);
            ::DeleteFileW(target.c_str());
            ASSERT_EQ(residents[p]->Decrypt(*stages[p] / L"missing.fsd", target), 0);
        }
    }
    // Each log holds its own process's lines only; then the owners go one by
    // one and the others keep serving.
    for (size_t p = 0; p < kProcesses; ++p) {
        const std::vector<std::wstring> lines = stages[p]->RawLogLines();
        EXPECT_EQ(lines.size(), 25u) << "process " << p;
        for (const auto& line : lines)
            EXPECT_TRUE(Contains(line, kMissingLine + (*stages[p] / L"missing.fsd"))) << WideToUtf8(line);
    }
    for (size_t p = 0; p < kProcesses; ++p) {
        residents[p]->CloseMutex();
        EXPECT_EQ(residents[p]->WaitExit(10000), std::optional<DWORD>(99)) << "process " << p;
        for (size_t q = p + 1; q < kProcesses; ++q) {
            const std::wstring target = *stages[q] / L"out.txt";
            EXPECT_EQ(residents[q]->Decrypt(docs[q], target), 10) << "process " << q << " after " << p << " went";
            ::DeleteFileW(target.c_str());
        }
    }
}

// The log is the only thing lost while another process holds it: answers
// stay right, nothing queues up, and lines resume once it is free.
TEST_F(ResidentFaults, TraceLogHeldOrDeletedByAnotherProcess) {
    TResident dvardek(stage, {.inWorkDir = true});
    ASSERT_TRUE(dvardek.Ready());
    const std::wstring missing = stage / L"missing.fsd", target = stage / L"out.txt";
    ASSERT_EQ(dvardek.Decrypt(missing, target), 0);
    ASSERT_EQ(stage.RawLogLines().size(), 1u);
    {
        unique_hfile holder(::CreateFileW(stage.LogPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(dvardek.Decrypt(missing, target), 0) << i;
            ASSERT_EQ(dvardek.Decrypt(good, target), 10) << i;
            ASSERT_TRUE(::DeleteFileW(target.c_str()));
        }
        ASSERT_TRUE(dvardek.Running());
    }
    EXPECT_EQ(stage.RawLogLines().size(), 1u) << "lines written while the log was held";
    ASSERT_EQ(dvardek.Decrypt(missing, target), 0);
    EXPECT_EQ(stage.RawLogLines().size(), 2u);

    ASSERT_TRUE(::DeleteFileW(stage.LogPath().c_str())) << "the log is not kept open between lines";
    ASSERT_EQ(dvardek.Decrypt(missing, target), 0);
    const std::vector<std::wstring> lines = stage.RawLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0], kMissingLine + missing));
    dvardek.CloseMutex();
    EXPECT_EQ(dvardek.WaitExit(10000), std::optional<DWORD>(99));
}

// The owner goes while senders are busy: the process ends with 99 at a tick
// between two requests, every answer received before is right, and no
// sender hangs.
TEST_F(ResidentFaults, OwnerGoesWhileRequestsAreInFlight) {
    TResident dvardek(stage, {.inWorkDir = true});
    ASSERT_TRUE(dvardek.Ready());
    constexpr size_t kSenders = 3;
    std::vector<TSenderReport> reports(kSenders);
    std::atomic<size_t> answered{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kSenders; ++t)
        threads.emplace_back(Sender, std::cref(dvardek), std::cref(kinds),
                             stage / (L"out-" + std::to_wstring(t) + L".txt"), 1000000, true, std::ref(reports[t]),
                             std::ref(answered));
    // The owner goes once every sender is well under way.
    constexpr size_t kUnderWay = 300;
    while (answered < kUnderWay && dvardek.Running()) ::Sleep(10);
    dvardek.CloseMutex();
    const auto exitCode = dvardek.WaitExit(15000);
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(exitCode, std::optional<DWORD>(99));
    size_t sent = 0;
    for (size_t t = 0; t < kSenders; ++t) {
        sent += reports[t].sent;
        EXPECT_EQ(reports[t].unanswered, 1u) << "sender " << t << " must stop at its first unanswered request";
        for (const auto& w : reports[t].wrong) ADD_FAILURE() << "sender " << t << ": " << w;
    }
    std::printf("owner gone under load: %zu requests sent before the process ended\n", sent);
    EXPECT_GE(sent, kUnderWay);
}

