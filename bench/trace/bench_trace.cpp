// Lines per second of TNvTrace::T in the single-file layout against the floor:
// a raw open, append and close of the same bytes, measured in the same run.
// The trace log opens and closes its file for every line by design, so the
// floor is what that alone costs here.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"

namespace {

constexpr int kLines = 2000;
constexpr int kRounds = 7;

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

template <class F>
double Rate(F body) {
    LARGE_INTEGER a, b;
    ::QueryPerformanceCounter(&a);
    for (int i = 0; i < kLines; ++i) body();
    ::QueryPerformanceCounter(&b);
    return kLines / Seconds(a, b);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    wchar_t base[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, base);
    const std::wstring dir = std::wstring(base) + L"dvk-bench-trace-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
    ForceDirectories(dir);
    const std::wstring message = L"DecryptDocument: 파수DRM 복호화 성공 C:\\Work\\문서\\report-2024.docx -> C:\\Work\\out.docx";
    // The raw writer appends what the trace log writes: timestamp, message, CR LF.
    const std::string bytes = WideToUtf8(TraceText::Timestamp(NowLocal()) + message) + "\r\n";
    const std::wstring rawPath = dir + L"raw.log";

    const std::wstring debugLine = TraceText::Timestamp(NowLocal()) + message + L"\r\n";
    std::vector<double> raw, rawDebug, traced;
    {
        TNvTrace trace(dir, L"trace.log", false);
        for (int r = 0; r < kRounds; ++r) {
            raw.push_back(Rate([&] {
                unique_hfile f(::CreateFileW(rawPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
                DWORD written = 0;
                ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            }));
            // The design's own floor: the same append plus the debugger line
            // that every call of T also writes.
            rawDebug.push_back(Rate([&] {
                ::OutputDebugStringW(debugLine.c_str());
                unique_hfile f(::CreateFileW(rawPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
                DWORD written = 0;
                ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            }));
            traced.push_back(Rate([&] { TNvTrace::T(message, 0); }));
        }
    }
    const double rawRate = Median(raw), rawDebugRate = Median(rawDebug), traceRate = Median(traced);
    std::printf("lines per round %d, rounds %d, medians:\n", kLines, kRounds);
    std::printf("raw CreateFileW/WriteFile/CloseHandle     : %8.0f lines/s\n", rawRate);
    std::printf("raw append + OutputDebugStringW           : %8.0f lines/s\n", rawDebugRate);
    std::printf("TNvTrace::T (single file)                 : %8.0f lines/s\n", traceRate);
    std::printf("time per line, T / raw append             : %8.2f (goal <= 1.2)\n", rawRate / traceRate);
    std::printf("time per line, T / raw append + debugger  : %8.2f\n", rawDebugRate / traceRate);
    DeleteDir(dir, true, nullptr);
    return 0;
}
