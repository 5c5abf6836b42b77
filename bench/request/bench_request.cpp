// Resident requests, Dvardek against its floor.
//
// Round trip of a decrypt request on a small stand-in document: Dvardek
// resident, started as an owner starts it, versus the floor made of the two
// costs no implementation can avoid: the same WM_COPYDATA round trip to a
// bare window that answers 0 (echo-window.exe) and the same library calls
// made in this process. Then requests per second of an empty payload, which
// both answer with 0.
//
//   bench_request [--requests N] [--rounds R] [--bytes B] [--empty M]
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/common/BenchCommon.h"
#include "drm/DecryptTarget.h"
#include "ui/CopyDataRequest.h"
#include "support/Norva.Files.h"
#include "support/Norva.Json.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"
#include "support/Norva.Win32.h"
#include "tools/owner/client/OwnerProcess.h"
#include "tools/owner/client/OwnerRequest.h"
#include "tools/owner/client/OwnerToken.h"

using namespace bench;

namespace {

constexpr DWORD kTimeoutMs = 30000;

HWND StartWindow(owner::TDvardekProcess& process, const std::wstring& exe) {
    if (!process.Start(exe, {})) Fail("cannot start " + WideToUtf8(exe));
    const HWND hwnd = owner::FindRequestWindow(process.Pid(), 20000, process.Handle());
    if (!hwnd) Fail("no request window from " + WideToUtf8(exe));
    return hwnd;
}

std::vector<std::wstring> Targets(const std::wstring& folder, int n) {
    std::vector<std::wstring> targets;
    for (int i = 0; i < n; ++i) targets.push_back(folder + L"copy" + std::to_wstring(i) + L".bin");
    return targets;
}

// Milliseconds per request; every answer must be `expected`. Payloads are
// made before the clock starts: the owner's own work is not counted.
double TimeRequests(HWND hwnd, const std::wstring& source, const std::vector<std::wstring>& targets,
                    LRESULT expected) {
    std::vector<std::vector<std::byte>> payloads;
    for (const auto& target : targets) payloads.push_back(owner::PayloadBytes(owner::MakeRequestJson(source, target)));
    const double start = NowMs();
    for (const auto& payload : payloads) {
        const LRESULT result = owner::SendCopyData(hwnd, owner::kDecryptRequest, payload, kTimeoutMs);
        if (result != expected)
            Fail("a request was answered " + std::to_string(result) + ", not " + std::to_string(expected));
    }
    return (NowMs() - start) / static_cast<double>(payloads.size());
}

// Milliseconds per request of the echo window making the bare library calls
// itself (its second kind of message).
double TimeBareWindow(HWND hwnd, const std::wstring& fsDir, const std::wstring& source,
                      const std::vector<std::wstring>& targets) {
    std::vector<std::vector<std::byte>> payloads;
    for (const auto& target : targets) payloads.push_back(owner::PayloadBytes(fsDir + L"\n" + source + L"\n" + target));
    const double start = NowMs();
    for (const auto& payload : payloads)
        if (owner::SendCopyData(hwnd, 2, payload, kTimeoutMs) != owner::kDecrypted)
            Fail("the echo window's bare decryption failed");
    return (NowMs() - start) / static_cast<double>(payloads.size());
}

double TimeLibrary(const TDirectLibrary& library, const std::wstring& fsDir, const std::wstring& source,
                   const std::vector<std::wstring>& targets) {
    const std::string aFsDir = WideToAnsi(fsDir), aSource = WideToAnsi(source);
    std::vector<std::string> aTargets;
    for (const auto& target : targets) aTargets.push_back(WideToAnsi(target));
    const double start = NowMs();
    for (const auto& target : aTargets)
        if (const int result = library.Decrypt(aFsDir, aSource, target); result != 0)
            Fail("a direct extract gave " + std::to_string(result));
    return (NowMs() - start) / static_cast<double>(aTargets.size());
}

// Milliseconds per request of Dvardek's own request handling (the payload
// read and parsed, the decryption procedure, the binding, with the library
// found beside this program) made in this process: everything of a request
// but the window and the trip between the processes.
double TimeHandling(const std::wstring& fsDir, const std::wstring& source, const std::vector<std::wstring>& targets) {
    // With a request token, as the owner tool sends every request.
    const std::wstring token = owner::MakeRequestToken();
    std::vector<std::vector<std::byte>> payloads;
    for (const auto& target : targets)
        payloads.push_back(owner::PayloadBytes(owner::MakeRequestJson(source, target, token)));
    TStringList fields;
    const double start = NowMs();
    for (auto& payload : payloads) {
        COPYDATASTRUCT cds{owner::kDecryptRequest, static_cast<DWORD>(payload.size()), payload.data()};
        if (ServeDecryptRequest(cds, fsDir, token, fields) != owner::kDecrypted) Fail("ServeDecryptRequest failed");
    }
    return (NowMs() - start) / static_cast<double>(payloads.size());
}

// Milliseconds per request of the steps the request contract adds to the
// library calls, made in this process: the payload parsed, the source-file
// test, the destination test (a destination that does not exist yet, in a
// folder that holds as many files as a round's) and the packager-folder test.
double ContractStepsMs(const std::wstring& source, const std::wstring& fsDir, const std::wstring& folder, int count) {
    const std::wstring target = folder + L"copy" + std::to_wstring(count) + L".bin";
    const std::wstring payload = owner::MakeRequestJson(source, target);
    int found = 0;
    const double start = NowMs();
    for (int i = 0; i < count; ++i) {
        const TJsonValue json = ParseJson(std::wstring_view(payload));
        found += FileExists(JsonString(json, "EncPath")) &&
                 CheckTarget(source, JsonString(json, "DecPath")) == TTargetCheck::Usable && DirectoryExists(fsDir);
    }
    const double elapsed = NowMs() - start;
    if (found != count) Fail("the contract steps did not find the source");
    return elapsed / count;
}

// Milliseconds per destination test of a name not yet in the folder, made in
// this process: the part of the contract's steps that grows with the folder
// under Wine, which looks a missing name up by reading the whole folder
// without regard to case (Windows looks it up in the folder's index).
double DestinationTestMs(const std::wstring& source, const std::wstring& folder, int count) {
    const std::wstring target = folder + L"copy" + std::to_wstring(count) + L".bin";
    int usable = 0;
    const double start = NowMs();
    for (int i = 0; i < count; ++i) usable += CheckTarget(source, target) == TTargetCheck::Usable;
    const double elapsed = NowMs() - start;
    if (usable != count) Fail("the destination test refused a new name");
    return elapsed / count;
}

// Milliseconds per OutputDebugStringW of a line like the one Dvardek writes
// for a request without a source: its contract, and no part of the echo floor.
double DebuggerLineMs(int count) {
    const std::wstring line = L"[2026-01-01 00:00:00] 파수DRM 복호화 대상 파일이 없습니다. EncPath=";
    const double start = NowMs();
    for (int i = 0; i < count; ++i) ::OutputDebugStringW(line.c_str());
    return (NowMs() - start) / count;
}

// Milliseconds per line of Dvardek's own trace writer with no log file open,
// as in a resident run without "Trace": the whole cost of the failure line.
double TraceLineMs(int count) {
    const std::wstring source;
    const double start = NowMs();
    for (int i = 0; i < count; ++i) TNvTrace::T(L"파수DRM 복호화 대상 파일이 없습니다. EncPath=%s", {source}, 0);
    return (NowMs() - start) / count;
}

// Requests per second of one payload, every answer 0.
double EmptyRate(HWND hwnd, ULONG_PTR kind, int count) {
    const std::vector<std::byte> payload = owner::PayloadBytes(L"");
    const double start = NowMs();
    for (int i = 0; i < count; ++i)
        if (owner::SendCopyData(hwnd, kind, payload, kTimeoutMs) != 0) Fail("an empty request was not answered 0");
    return count * 1000.0 / (NowMs() - start);
}

int Run(int argc, char** argv) {
    const int requests = static_cast<int>(ArgValue(argc, argv, "--requests", 100));
    const int rounds = static_cast<int>(ArgValue(argc, argv, "--rounds", 10));
    const long bytes = ArgValue(argc, argv, "--bytes", 1024);
    const int empty = static_cast<int>(ArgValue(argc, argv, "--empty", 1000));
    if (requests < 1 || rounds < 1 || bytes < 0 || empty < 1) Fail("counts must be positive");

    // Declared first, removed last: the processes must be gone before their files.
    TStage work(TStageSetup{.tag = L"bench-request"});
    const std::wstring document = work.Dir() + L"document.fsd";
    WriteDocument(document, static_cast<std::size_t>(bytes));

    TResident dvardek(work, {.trace = false});
    if (!dvardek.Ready()) Fail("no request window from Dvardek");
    const HWND dvardekWindow = dvardek.Window();
    owner::TDvardekProcess echo;
    const HWND echoWindow = StartWindow(echo, ExeFolder() + L"echo-window.exe");
    const TDirectLibrary library(work.Library());

    // Warm-up: Dvardek binds the library on its first request.
    TimeRequests(dvardekWindow, document, Targets(work.MakeFolder(L"warm-dvardek"), 20), owner::kDecrypted);
    TimeRequests(echoWindow, document, Targets(work.MakeFolder(L"warm-echo"), 20), 0);
    TimeLibrary(library, work.FsDir(), document, Targets(work.MakeFolder(L"warm-direct"), 20));
    TimeBareWindow(echoWindow, work.FsDir(), document, Targets(work.MakeFolder(L"warm-bare"), 20));
    TimeHandling(work.FsDir(), document, Targets(work.MakeFolder(L"warm-handling"), 20));

    // The destination test's folder holds as many files as a round writes.
    const std::wstring stepsFolder = work.MakeFolder(L"steps");
    for (const auto& file : Targets(stepsFolder, requests)) WriteDocument(file, 0);

    // Rounds interleave the measurements, so a busy spell of the machine hits all of them.
    std::vector<double> dvardekMs, echoMs, libraryMs, floorMs, stepsMs, destinationMs, bareWindowMs, handlingMs;
    // Each round starts with another measurement, so no one of them always
    // runs first, after the same neighbour or on a warmer file system.
    for (int round = 0; round < rounds; ++round) {
        const std::wstring r = std::to_wstring(round);
        const std::function<void()> steps[] = {
            [&] {
                dvardekMs.push_back(TimeRequests(dvardekWindow, document,
                                                 Targets(work.MakeFolder(L"dvardek" + r), requests),
                                                 owner::kDecrypted));
            },
            [&] {
                echoMs.push_back(
                    TimeRequests(echoWindow, document, Targets(work.MakeFolder(L"echo" + r), requests), 0));
            },
            [&] {
                libraryMs.push_back(TimeLibrary(library, work.FsDir(), document,
                                                Targets(work.MakeFolder(L"direct" + r), requests)));
            },
            [&] {
                stepsMs.push_back(ContractStepsMs(document, work.FsDir(), stepsFolder, requests));
                destinationMs.push_back(DestinationTestMs(document, stepsFolder, requests));
            },
            [&] {
                handlingMs.push_back(
                    TimeHandling(work.FsDir(), document, Targets(work.MakeFolder(L"handling" + r), requests)));
            },
            [&] {
                bareWindowMs.push_back(TimeBareWindow(echoWindow, work.FsDir(), document,
                                                      Targets(work.MakeFolder(L"bare" + r), requests)));
            },
        };
        constexpr int n = static_cast<int>(std::size(steps));
        for (int i = 0; i < n; ++i) steps[(round + i) % n]();
        floorMs.push_back(echoMs.back() + libraryMs.back());
    }
    const double dv = Median(dvardekMs), floor = Median(floorMs);
    std::printf("== Resident decrypt request: %ld-byte document, %d requests x %d rounds (medians of rounds)\n", bytes,
                requests, rounds);
    Figure("request round trip (ms per request)", dv, floor, "ms", MedianRatio(dvardekMs, floorMs), 1.10);
    Note("ratio: median of the rounds' ratios");
    char line[240];
    std::snprintf(line, sizeof line, "floor = echo window round trip %.4f ms + direct library calls %.4f ms",
                  Median(echoMs), Median(libraryMs));
    Note(line);
    std::snprintf(line, sizeof line, "Dvardek above the floor: %.4f ms per request", dv - floor);
    Note(line);
    std::snprintf(line, sizeof line,
                  "cross-check: the echo window making the library calls itself: %.4f ms (Dvardek / that: %.3f)",
                  Median(bareWindowMs), MedianRatio(dvardekMs, bareWindowMs));
    Note(line);
    std::snprintf(line, sizeof line,
                  "steps the request contract adds (payload parse, source-file, destination and packager-folder "
                  "tests), in-process: %.4f ms",
                  Median(stepsMs));
    Note(line);
    std::snprintf(line, sizeof line,
                  "  of which the destination test of a name not yet in a folder of %d files: %.4f ms", requests,
                  Median(destinationMs));
    Note(line);
    std::snprintf(line, sizeof line, "Dvardek's request handling without the window, in-process: %.4f ms",
                  Median(handlingMs));
    Note(line);

    std::vector<double> dvardekRate, echoRate, ignoredRate, debuggerLineMs, traceLineMs;
    for (int round = 0; round < rounds; ++round) {
        const std::function<void()> steps[] = {
            [&] { dvardekRate.push_back(EmptyRate(dvardekWindow, owner::kDecryptRequest, empty)); },
            [&] { echoRate.push_back(EmptyRate(echoWindow, owner::kDecryptRequest, empty)); },
            [&] { ignoredRate.push_back(EmptyRate(dvardekWindow, 0, empty)); },
            [&] { debuggerLineMs.push_back(DebuggerLineMs(empty)); },
            [&] { traceLineMs.push_back(TraceLineMs(empty)); },
        };
        constexpr int n = static_cast<int>(std::size(steps));
        for (int i = 0; i < n; ++i) steps[(round + i) % n]();
    }
    const double dvRate = Median(dvardekRate), echoRateMedian = Median(echoRate);
    std::printf("== Empty requests: %d requests x %d rounds (medians of rounds)\n", empty, rounds);
    Figure("empty requests per second", dvRate, echoRateMedian, "req/s", MedianRatio(echoRate, dvardekRate), 1.10);
    Note("ratio: time per request, Dvardek / floor, median of the rounds' ratios");
    std::snprintf(line, sizeof line,
                  "Dvardek, same empty payload with dwData 0 (ignored, no log line): %.0f req/s", Median(ignoredRate));
    Note(line);
    const double lineMs = Median(debuggerLineMs);
    std::snprintf(line, sizeof line,
                  "an empty request is a failure, written as one trace line; one debugger line here: %.4f ms, "
                  "so the floor plus that line: %.0f req/s (%.3f of the floor's time)",
                  lineMs, 1000.0 / (1000.0 / echoRateMedian + lineMs), 1.0 + lineMs * echoRateMedian / 1000.0);
    Note(line);
    std::snprintf(line, sizeof line, "the same line through Dvardek's trace writer, no log file, in-process: %.4f ms",
                  Median(traceLineMs));
    Note(line);

    dvardek.CloseMutex();
    const auto code = dvardek.WaitExit(5000);
    ::PostMessageW(echoWindow, WM_CLOSE, 0, 0);
    (void)echo.WaitExit(5000);
    if (code != owner::kExitOwnerGone) Fail("Dvardek did not end with 99 when the mutex went");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(Run, argc, argv); }
