// dvardek-owner tree against the naive way: documents per second through one
// resident and through N residents (N = the processors), against a loop of
// one-shot runs over the same tree (one dvardek-owner oneshot per file, as an
// operator's script would do it); and the tool's peak memory over a small and
// a large tree, which the streaming walk keeps flat.
//
//   bench_tree [--files N] [--oneshots N] [--small N] [--large N]
//   (defaults 1000, 60, 1000, 100000)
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
#include "tools/owner/OwnerClient.h"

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
};

// Runs dvardek-owner with the arguments to its end; its time and peak memory.
TToolRun RunTool(const std::vector<std::wstring>& args) {
    const std::wstring tool = ExeFolder() + L"dvardek-owner.exe";
    std::wstring line = owner::BuildCommandLine(tool, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const double start = NowMs();
    if (!::CreateProcessW(tool.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                          &pi))
        Fail("cannot start dvardek-owner");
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
    if (code != 0) Fail("dvardek-owner " + WideToUtf8(args.front()) + " ended with " + std::to_string(code));
    return run;
}

TToolRun Tree(const TWorkFolder& work, const std::wstring& from, const std::wstring& to, int jobs) {
    DeleteDir(to, true, nullptr);
    return RunTool({L"tree", L"--exe", work.Exe(), L"--from", from, L"--to", to, L"--jobs", std::to_wstring(jobs),
                    L"--quiet"});
}

int Run(int argc, char** argv) {
    const long files = ArgValue(argc, argv, "--files", 1000);
    const long oneshots = ArgValue(argc, argv, "--oneshots", 60);
    const long small = ArgValue(argc, argv, "--small", 1000);
    const long large = ArgValue(argc, argv, "--large", 100000);
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    TWorkFolder work(L"tree");
    const std::wstring from = work.MakeSubFolder(L"원본");
    const std::wstring to = work.Dir() + L"결과";
    MakeTree(from, files);
    std::printf("== dvardek-owner tree: %ld documents of %zu bytes, %d processors\n", files, kPlainBytes, processors);

    // The naive loop: a one-shot run per file, on the first files of the tree.
    const std::wstring loopOut = work.MakeSubFolder(L"loop");
    const double loopStart = NowMs();
    for (long i = 0; i < oneshots; ++i) {
        const std::wstring name = L"문서 " + std::to_wstring(i) + L".doc";
        RunTool({L"oneshot", L"--exe", work.Exe(), L"--enc", from + L"폴더 " + std::to_wstring(i / 100) + L"\\" + name,
                 L"--dec", loopOut + name});
        if (!FileExists(loopOut + name)) Fail("the one-shot loop did not decrypt " + WideToUtf8(name));
    }
    const double loopRate = oneshots * 1000.0 / (NowMs() - loopStart);

    // The tool, each way twice; the better run counts (the machine is shared).
    double one = 0, many = 0;
    for (int round = 0; round < 2; ++round) {
        one = std::max(one, files * 1000.0 / Tree(work, from, to, 1).ms);
        many = std::max(many, files * 1000.0 / Tree(work, from, to, processors).ms);
    }
    Note("one-shot loop: " + std::to_string(loopRate) + " docs/s over " + std::to_string(oneshots) + " files");
    Note("tree, 1 resident: " + std::to_string(one) + " docs/s; " + std::to_string(processors) +
         " residents: " + std::to_string(many) + " docs/s (whole runs, start and end of the residents included)");
    // Goals as ratios of time per document, so that lower is better like every figure.
    Figure("tree 1 resident vs one-shot loop (s/doc)", 1.0 / one, 1.0 / loopRate, "s", loopRate / one, 1.0 / 20,
           "one-shot");
    Figure("tree N residents vs N x 1 resident (s/doc)", 1.0 / many, 1.0 / (processors * one), "s",
           processors * one / many, 1.0 / 0.9, "N x one");

    // Memory: the same tool over a small and a large tree of documents.
    DeleteDir(from, true, nullptr);
    DeleteDir(to, true, nullptr);
    const std::wstring smallFrom = work.MakeSubFolder(L"small"), largeFrom = work.MakeSubFolder(L"large");
    MakeTree(smallFrom, small);
    const TToolRun smallRun = Tree(work, smallFrom, to, processors);
    DeleteDir(smallFrom, true, nullptr);
    MakeTree(largeFrom, large);
    const TToolRun largeRun = Tree(work, largeFrom, to, processors);
    Note("tool peak memory over " + std::to_string(small) + " files: " + std::to_string(smallRun.peakPrivateKiB) +
         " KiB private, " + std::to_string(smallRun.peakWorkingKiB) + " KiB working set; over " + std::to_string(large) +
         " files: " + std::to_string(largeRun.peakPrivateKiB) + " KiB private, " +
         std::to_string(largeRun.peakWorkingKiB) + " KiB working set (" +
         std::to_string(large * 1000.0 / largeRun.ms) + " docs/s)");
    Figure("tree peak private memory, large vs small tree (KiB)", largeRun.peakPrivateKiB, smallRun.peakPrivateKiB,
           "KiB", largeRun.peakPrivateKiB / smallRun.peakPrivateKiB, 1.25, "small");
    DeleteDir(to, true, nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(Run, argc, argv); }
