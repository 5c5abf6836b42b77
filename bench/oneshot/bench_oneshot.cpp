// One-shot runs, Dvardek against its floor, from process start to exit.
// Dvardek reads its parameter file (written before the clock starts, as an
// owner writes it), decrypts one small stand-in document and exits; the floor
// is bare-oneshot.exe, a GUI process that makes the same library calls. Both
// sit in the same folder beside the same library; runs alternate. The figure
// is taken on stripped copies, as the release ships them; the build's own
// files are measured too.
//
//   bench_oneshot [--runs N] [--bytes B]
#include <cstdio>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/common/BenchCommon.h"
#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"
#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerProcess.h"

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

// One copy of Dvardek and the bare programs in a work folder of its own,
// each with its parameter file beside it.
struct TSet {
    TSet(const std::wstring& name, const std::wstring& from, long bytes)
        : work(TStageSetup{.dvardekFrom = from, .tag = L"bench-" + name}),
          bare(work.CopyIn(L"bare-oneshot.exe", from)),
          bareUser32(work.CopyIn(L"bare-oneshot-user32.exe", from)),
          document(work.Dir() + L"document.fsd"),
          out(work.MakeFolder(L"out")) {
        WriteDocument(document, static_cast<std::size_t>(bytes));
    }

    double RunDvardek(const std::wstring& n) const {
        owner::TOwnerParam param;
        param.EncPath = document;
        param.DecPath = out + L"dvardek" + n + L".bin";
        const std::wstring paramFile = owner::DefaultParamPath(work.Exe());
        if (!owner::WriteParamFile(paramFile, owner::MakeParamJson(param))) Fail("cannot write the parameter file");
        const double ms = TimeRun(work.Exe(), {}, param.DecPath);
        if (FileExists(paramFile)) Fail("Dvardek left its parameter file");
        return ms;
    }

    double RunBare(const std::wstring& exe, const std::wstring& n) const {
        const std::wstring target = out + L"bare" + std::to_wstring(exe.size()) + L"-" + n + L".bin";
        return TimeRun(exe, {work.FsDir(), document, target}, target);
    }

    TStage work;
    std::wstring bare, bareUser32, document, out;
    std::vector<double> dvardekMs, bareMs, bareUser32Ms;
};

int Run(int argc, char** argv) {
    const int runs = static_cast<int>(ArgValue(argc, argv, "--runs", 20));
    const long bytes = ArgValue(argc, argv, "--bytes", 1024);
    if (runs < 1 || bytes < 0) Fail("counts must be positive");

    // The stripped copies are what ships; the build's own files carry symbols
    // and debug sections.
    TSet stripped(L"oneshot-stripped", ExeFolder() + L"oneshot-stripped\\", bytes);
    TSet built(L"oneshot-built", {}, bytes);

    // Run -1 warms the file cache and is not counted; each run starts with
    // another program, so none of them always follows the same neighbour.
    for (int run = -1; run < runs; ++run) {
        const std::wstring n = std::to_wstring(run + 1);
        double ms[5] = {};
        const std::function<void()> steps[] = {
            [&] { ms[0] = stripped.RunDvardek(n); },
            [&] { ms[1] = stripped.RunBare(stripped.bare, n); },
            [&] { ms[2] = stripped.RunBare(stripped.bareUser32, n); },
            [&] { ms[3] = built.RunDvardek(n); },
            [&] { ms[4] = built.RunBare(built.bare, n); },
        };
        constexpr int count = static_cast<int>(std::size(steps));
        for (int i = 0; i < count; ++i) steps[(run + 1 + i) % count]();
        if (run < 0) continue;
        stripped.dvardekMs.push_back(ms[0]);
        stripped.bareMs.push_back(ms[1]);
        stripped.bareUser32Ms.push_back(ms[2]);
        built.dvardekMs.push_back(ms[3]);
        built.bareMs.push_back(ms[4]);
    }

    const double dv = Median(stripped.dvardekMs), floor = Median(stripped.bareMs);
    std::printf("== One-shot run, process start to exit: %ld-byte document, %d runs each, stripped executables\n",
                bytes, runs);
    Note("medians; ratio: median of the runs' ratios");
    Figure("one-shot run (ms per process)", dv, floor, "ms", MedianRatio(stripped.dvardekMs, stripped.bareMs), 1.10);
    char line[200];
    std::snprintf(line, sizeof line, "Dvardek above the floor: %.2f ms per run", dv - floor);
    Note(line);
    std::snprintf(line, sizeof line, "the floor importing USER32 and GDI32 (what importing them would cost): %.2f ms (%+.2f ms)",
                  Median(stripped.bareUser32Ms), Median(stripped.bareUser32Ms) - floor);
    Note(line);
    std::snprintf(line, sizeof line, "executables as built (not stripped): Dvardek %.2f ms, floor %.2f ms, ratio %.3f",
                  Median(built.dvardekMs), Median(built.bareMs), MedianRatio(built.dvardekMs, built.bareMs));
    Note(line);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(Run, argc, argv); }
