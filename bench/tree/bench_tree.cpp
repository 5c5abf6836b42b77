// dvardek-owner tree against the naive way and against itself: documents per
// second through one resident and through N residents (N = the processors),
// against a loop of one-shot runs over the same tree (one dvardek-owner
// oneshot per file, as an operator's script would do it); the tool's own
// processor time per document beside its residents'; and a resume over a
// tree already done, small and large: its time against the first run, and
// the tool's peak memory, which the streamed walk and journal keep flat.
//
//   bench_tree [--files N] [--oneshots N] [--small N] [--large N]
//   (defaults 1000, 60, 10000, 100000)
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/BenchCommon.h"
#include "support/Norva.Files.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Win32.h"
#include "tools/owner/client/OwnerProcess.h"

using namespace bench;

namespace {

constexpr std::size_t kPlainBytes = 2048;

// count documents in folders of 100.
void MakeTree(const std::wstring& root, long count) {
    for (long i = 0; i < count; ++i) {
        const std::wstring folder = root + L"폴더 " + std::to_wstring(i / 100) + L"\\";
        if (i % 100 == 0) ForceDirectories(folder);
        WriteDocument(folder + L"문서 " + std::to_wstring(i) + L".doc", kPlainBytes);
    }
}

struct TToolRun {
    double ms = 0;
    double peakPrivateKiB = 0;
    double peakWorkingKiB = 0;
    // Both as the tool's summary gives them: Wine 8's GetProcessTimes on
    // another process's handle returns the caller's own times.
    double toolCpuS = 0;      // the tool process's own
    double residentCpuS = 0;  // its residents' (on Windows; see docs/VALIDATION.md)
};

// Runs dvardek-owner with the arguments to its end; its time, peak memory,
// processor time, and the residents' processor time from its summary line.
TToolRun RunTool(const std::vector<std::wstring>& args, const std::wstring& outFile) {
    const std::wstring tool = ExeFolder() + L"dvardek-owner.exe";
    std::wstring line = owner::BuildCommandLine(tool, args);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    unique_hfile out(::CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out.get();
    si.hStdError = out.get();
    PROCESS_INFORMATION pi{};
    const double start = NowMs();
    if (!::CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        Fail("cannot start dvardek-owner");
    out.reset();
    unique_handle process(pi.hProcess), thread(pi.hThread);
    TToolRun run;
    // Sampled while it runs: an ended process gives no figures under Wine.
    do {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (::GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) {
            run.peakPrivateKiB = std::max(run.peakPrivateKiB, static_cast<double>(counters.PeakPagefileUsage) / 1024);
            run.peakWorkingKiB = std::max(run.peakWorkingKiB, static_cast<double>(counters.PeakWorkingSetSize) / 1024);
        }
    } while (::WaitForSingleObject(process.get(), 100) == WAIT_TIMEOUT);
    run.ms = NowMs() - start;
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    std::string said;
    {
        unique_hfile in(::CreateFileW(outFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
        char buffer[4096];
        DWORD got = 0;
        while (in && ::ReadFile(in.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) said.append(buffer, got);
    }
    if (code != 0) Fail("dvardek-owner " + WideToUtf8(args.front()) + " ended with " + std::to_string(code) + ": " + said);
    const auto figure = [&](const std::string& key) {
        const size_t at = said.find(" " + key);
        return at == std::string::npos ? 0.0 : std::atof(said.c_str() + at + 1 + key.size());
    };
    run.toolCpuS = figure("tool-cpu=");
    run.residentCpuS = figure("resident-cpu=");
    return run;
}

TToolRun Tree(const TStage& work, const std::wstring& from, const std::wstring& to, int jobs, bool fresh = true) {
    if (fresh) DeleteDir(to, true, nullptr);
    return RunTool({L"tree", L"--exe", work.Exe(), L"--from", from, L"--to", to, L"--jobs", std::to_wstring(jobs),
                    L"--quiet"},
                   work.Dir() + L"tool-output.txt");
}

std::string Kib(double kib) { return std::to_string(static_cast<long>(kib)) + " KiB"; }

int Run(int argc, char** argv) {
    const long files = ArgValue(argc, argv, "--files", 1000);
    const long oneshots = ArgValue(argc, argv, "--oneshots", 60);
    const long small = ArgValue(argc, argv, "--small", 10000);
    const long large = ArgValue(argc, argv, "--large", 100000);
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    TStage work(TStageSetup{.tag = L"bench-tree"});
    const std::wstring from = work.MakeFolder(L"원본");
    const std::wstring to = work.Dir() + L"결과";
    MakeTree(from, files);
    std::printf("== dvardek-owner tree: %ld documents of %zu bytes, %d processors\n", files, kPlainBytes, processors);

    // The naive loop: a one-shot run per file, on the first files of the tree.
    const std::wstring loopOut = work.MakeFolder(L"loop");
    const double loopStart = NowMs();
    for (long i = 0; i < oneshots; ++i) {
        const std::wstring name = L"문서 " + std::to_wstring(i) + L".doc";
        RunTool({L"oneshot", L"--exe", work.Exe(), L"--enc", from + L"폴더 " + std::to_wstring(i / 100) + L"\\" + name,
                 L"--dec", loopOut + name},
                work.Dir() + L"tool-output.txt");
        if (!FileExists(loopOut + name)) Fail("the one-shot loop did not decrypt " + WideToUtf8(name));
    }
    const double loopRate = oneshots * 1000.0 / (NowMs() - loopStart);

    // The tool, each way twice; the better run counts (the machine is shared).
    double one = 0, many = 0;
    TToolRun oneRun, manyRun;
    for (int round = 0; round < 2; ++round) {
        const TToolRun a = Tree(work, from, to, 1);
        if (files * 1000.0 / a.ms > one) one = files * 1000.0 / a.ms, oneRun = a;
        const TToolRun b = Tree(work, from, to, processors);
        if (files * 1000.0 / b.ms > many) many = files * 1000.0 / b.ms, manyRun = b;
    }
    Note("one-shot loop: " + std::to_string(loopRate) + " docs/s over " + std::to_string(oneshots) + " files");
    Note("tree, 1 resident: " + std::to_string(one) + " docs/s; " + std::to_string(processors) +
         " residents: " + std::to_string(many) + " docs/s (whole runs, start and end of the residents included)");
    // Goals as ratios of time per document, so that lower is better like every figure.
    Figure("tree 1 resident vs one-shot loop (s/doc)", 1.0 / one, 1.0 / loopRate, "s", loopRate / one, 1.0 / 20,
           "one-shot");
    Figure("tree N residents vs N x 1 resident (s/doc)", 1.0 / many, 1.0 / (processors * one), "s",
           processors * one / many, 1.0 / 0.9, "N x one");
    // Processor time per document: the tool's own beside its residents', in
    // the N-resident run (the tool's part grows with the rate it keeps up).
    const double toolMs = manyRun.toolCpuS * 1000 / files, residentMs = manyRun.residentCpuS * 1000 / files;
    Note("processor time per document: tool " + std::to_string(toolMs) + " ms, residents " +
         std::to_string(residentMs) + " ms (1 resident: tool " + std::to_string(oneRun.toolCpuS * 1000 / files) +
         " ms, resident " + std::to_string(oneRun.residentCpuS * 1000 / files) + " ms)");
    Figure("tree tool CPU vs residents' CPU per doc (ms)", toolMs, residentMs, "ms",
           residentMs > 0 ? toolMs / residentMs : 0, 0.5, "residents");

    // A resume over a tree already done, small and large: every file skipped,
    // no resident started. Its time against the first run, and the tool's
    // peak memory, small against large.
    DeleteDir(from, true, nullptr);
    DeleteDir(to, true, nullptr);
    TToolRun first[2], resume[2];
    const long sizes[2] = {small, large};
    for (int i = 0; i < 2; ++i) {
        const std::wstring tree = work.MakeFolder(L"tree-" + std::to_wstring(sizes[i]));
        MakeTree(tree, sizes[i]);
        first[i] = Tree(work, tree, to, processors);
        resume[i] = Tree(work, tree, to, processors, false);
        DeleteDir(tree, true, nullptr);
        DeleteDir(to, true, nullptr);
        Note("over " + std::to_string(sizes[i]) + " files: first run " + std::to_string(first[i].ms / 1000) + " s (" +
             std::to_string(sizes[i] * 1000.0 / first[i].ms) + " docs/s, peak " + Kib(first[i].peakPrivateKiB) +
             " private), resume " + std::to_string(resume[i].ms / 1000) + " s, peak " + Kib(resume[i].peakPrivateKiB) +
             " private, " + Kib(resume[i].peakWorkingKiB) + " working set");
    }
    Figure("tree resume vs first run, large tree (s)", resume[1].ms / 1000, first[1].ms / 1000, "s",
           resume[1].ms / first[1].ms, 0.1, "first run");
    Figure("tree resume peak private memory, large vs small (KiB)", resume[1].peakPrivateKiB, resume[0].peakPrivateKiB,
           "KiB", resume[1].peakPrivateKiB / resume[0].peakPrivateKiB, 1.25, "small");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(Run, argc, argv); }
