// One-shot runs, Dvardek against its floor, from process start to exit.
// Dvardek reads its parameter file (written before the clock starts, as an
// owner writes it), decrypts one small stand-in document and exits; the floor
// is bare-oneshot.exe, a GUI process that makes the same library calls. Both
// sit in the same folder beside the same library; runs alternate.
//
//   bench_oneshot [--runs N] [--bytes B]
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/BenchCommon.h"
#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "tools/owner/OwnerClient.h"

using namespace bench;

namespace {

// Milliseconds from the start of the process to its end; the exit code must
// be 0 and the target must exist afterwards.
double TimeRun(const std::wstring& exe, const std::vector<std::wstring>& args, const std::wstring& target) {
    owner::TDvardekProcess process;
    const double start = NowMs();
    if (!process.Start(exe, args)) Fail("cannot start " + WideToUtf8(exe));
    const auto code = process.WaitExit(60000);
    const double elapsed = NowMs() - start;
    if (code != 0u) Fail(WideToUtf8(exe) + " ended with " + (code ? std::to_string(*code) : "a time-out"));
    if (!FileExists(target)) Fail(WideToUtf8(exe) + " wrote no " + WideToUtf8(target));
    return elapsed;
}

int Run(int argc, char** argv) {
    const int runs = static_cast<int>(ArgValue(argc, argv, "--runs", 20));
    const long bytes = ArgValue(argc, argv, "--bytes", 1024);
    if (runs < 1 || bytes < 0) Fail("counts must be positive");

    TWorkFolder work(L"oneshot");
    const std::wstring bare = work.CopyIn(L"bare-oneshot.exe");
    const std::wstring bareUser32 = work.CopyIn(L"bare-oneshot-user32.exe");
    const std::wstring document = work.Dir() + L"document.fsd";
    WriteDocument(document, static_cast<std::size_t>(bytes));
    const std::wstring out = work.MakeSubFolder(L"out");
    const std::wstring paramFile = owner::DefaultParamPath(work.Exe());

    std::vector<double> dvardekMs, bareMs, bareUser32Ms;
    // Run -1 warms the file cache and is not counted.
    for (int run = -1; run < runs; ++run) {
        const std::wstring n = std::to_wstring(run + 1);
        owner::TOwnerParam param;
        param.EncPath = document;
        param.DecPath = out + L"dvardek" + n + L".bin";
        if (!owner::WriteParamFile(paramFile, owner::MakeParamJson(param))) Fail("cannot write the parameter file");
        const double dv = TimeRun(work.Exe(), {}, param.DecPath);
        if (FileExists(paramFile)) Fail("Dvardek left its parameter file");
        const std::wstring bareTarget = out + L"bare" + n + L".bin";
        const double floor = TimeRun(bare, {work.FsDir(), document, bareTarget}, bareTarget);
        const std::wstring user32Target = out + L"bare-user32-" + n + L".bin";
        const double user32 = TimeRun(bareUser32, {work.FsDir(), document, user32Target}, user32Target);
        if (run < 0) continue;
        dvardekMs.push_back(dv);
        bareMs.push_back(floor);
        bareUser32Ms.push_back(user32);
    }
    const double dv = Median(dvardekMs), floor = Median(bareMs);
    std::printf("== One-shot run, process start to exit: %ld-byte document, %d runs each\n", bytes, runs);
    Note("medians; ratio: median of the runs' ratios");
    Figure("one-shot run (ms per process)", dv, floor, "ms", MedianRatio(dvardekMs, bareMs), 1.10);
    char line[160];
    std::snprintf(line, sizeof line, "Dvardek above the floor: %.2f ms per run", dv - floor);
    Note(line);
    std::snprintf(line, sizeof line, "the floor importing USER32 and GDI32 as Dvardek does: %.2f ms (%+.2f ms)",
                  Median(bareUser32Ms), Median(bareUser32Ms) - floor);
    Note(line);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(Run, argc, argv); }
