// A resident Dvardek over many decrypt requests: its peak working set and
// handle count after 10 requests against the same after all of them, with
// the figures at every power of ten between, to show whether they stay flat.
// Each request decrypts the same small document to the same destination,
// which the benchmark deletes after each answer, so the disk use stays put.
//
//   bench_soakmem [--count N]      (default 100000)
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/BenchCommon.h"
#include "support/Norva.Strings.h"
#include "tools/owner/client/OwnerHandles.h"
#include "tools/owner/client/OwnerProcess.h"
#include "tools/owner/client/OwnerRequest.h"

using namespace bench;

namespace {

struct TSample {
    long long requests = 0;
    double peakKiB = 0, workingKiB = 0, privateKiB = 0;
    DWORD handles = 0;
};

TSample Sample(HANDLE process, long long requests) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        Fail("GetProcessMemoryInfo failed with error " + std::to_string(::GetLastError()));
    TSample s;
    s.requests = requests;
    s.peakKiB = static_cast<double>(counters.PeakWorkingSetSize) / 1024;
    s.workingKiB = static_cast<double>(counters.WorkingSetSize) / 1024;
    s.privateKiB = static_cast<double>(counters.PagefileUsage) / 1024;
    const std::optional<DWORD> handles = owner::ProcessHandleCount(process);
    if (!handles || *handles == 0) Fail("no handle count for the process");
    s.handles = *handles;
    std::printf("%12lld %14.0f %14.0f %14.0f %8lu\n", s.requests, s.peakKiB, s.workingKiB, s.privateKiB,
                s.handles);
    std::fflush(stdout);
    return s;
}

int Run(int argc, char** argv) {
    const long long count = ArgValue(argc, argv, "--count", 100000);
    if (count < 10) Fail("--count must be at least 10");

    TStage work(TStageSetup{.tag = L"bench-soakmem"});
    const std::wstring document = work.Dir() + L"document.fsd";
    WriteDocument(document, 1024);
    const std::wstring target = work.MakeFolder(L"out") + L"copy.bin";
    const std::vector<std::byte> payload = owner::PayloadBytes(owner::MakeRequestJson(document, target));

    TResident dvardek(work, {.trace = false});
    if (!dvardek.Ready()) Fail("no request window");
    const HWND hwnd = dvardek.Window();

    std::printf("== Resident Dvardek over %lld decrypt requests\n", count);
    std::printf("%12s %14s %14s %14s %8s\n", "requests", "peak WS KiB", "WS KiB", "pagefile KiB", "handles");
    std::vector<TSample> samples;
    long long next = 10;
    const double start = NowMs();
    for (long long i = 1; i <= count; ++i) {
        const LRESULT result = owner::SendCopyData(hwnd, owner::kDecryptRequest, payload, 30000);
        if (result != owner::kDecrypted) Fail("request " + std::to_string(i) + " answered " + std::to_string(result));
        if (!::DeleteFileW(target.c_str())) Fail("the decrypted copy could not be deleted");
        if (i == next || i == count) {
            samples.push_back(Sample(dvardek.Process().Handle(), i));
            if (i == next) next *= 10;
        }
    }
    const double seconds = (NowMs() - start) / 1000;
    char line[160];
    std::snprintf(line, sizeof line, "%lld requests in %.1f s (%.0f per second)", count, seconds, count / seconds);
    Note(line);

    const TSample& first = samples.front();
    const TSample& last = samples.back();
    const std::string after = "after " + std::to_string(last.requests);
    Figure("peak working set " + after + " (KiB)", last.peakKiB, first.peakKiB, "KiB", last.peakKiB / first.peakKiB,
           1.05, "after 10");
    Figure("handle count " + after, last.handles, first.handles, "handles",
           static_cast<double>(last.handles) / first.handles, 1.05, "after 10");

    dvardek.CloseMutex();
    if (dvardek.WaitExit(5000) != owner::kExitOwnerGone) Fail("Dvardek did not end with 99 when the mutex went");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(Run, argc, argv); }
