// Test-only debuggee: runs a small script of trace calls given on its command
// line, so that a test can watch the debugger output of a real process.
//   clock <y> <m> <d> <h> <n> <s>   fixes the clock every call reads
//   new <log path>                  constructs the live trace object (single file)
//   level <n> | head <text>         sets Level / LoadHead of the live object
//   t <level> <text>                TNvTrace::T(text, level)
//   free                            destroys the live object
//   edges                           also writes a line before the trace unit's
//                                   lock exists and one after it is gone
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>

#include "support/Norva.Trace.h"

namespace {

TDateTime fixedNow = 0;
TDateTime FixedClock() { return fixedNow; }

// Built before and destroyed after every object of default priority, the
// trace unit's lock holder among them.
struct TEdgeLines {
    const bool on = std::wcsstr(::GetCommandLineW(), L" \"edges\"") != nullptr;
    TEdgeLines() {
        if (on) TNvTrace::T(TraceLock ? L"start-up edge: lock" : L"start-up edge: no lock", 0);
    }
    ~TEdgeLines() {
        if (on) TNvTrace::T(TraceLock ? L"exit edge: lock" : L"exit edge: no lock", 0);
    }
};
__attribute__((init_priority(101))) TEdgeLines edgeLines;

int Int(const wchar_t* s) { return static_cast<int>(std::wcstol(s, nullptr, 10)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::unique_ptr<TNvTrace> trace;
    for (int i = 1; i < argc; ++i) {
        const std::wstring op = argv[i];
        const int left = argc - i - 1;
        if (op == L"clock" && left >= 6) {
            TDateTimeParts p{Int(argv[i + 1]), Int(argv[i + 2]), Int(argv[i + 3]), Int(argv[i + 4]), Int(argv[i + 5]),
                             Int(argv[i + 6]), 0};
            if (!TryEncodeDateTime(p, fixedNow)) return 2;
            SetTraceClock(FixedClock);
            i += 6;
        } else if (op == L"new" && left >= 1) {
            trace = std::make_unique<TNvTrace>(argv[++i], false);
        } else if (op == L"level" && left >= 1 && trace) {
            trace->Level(Int(argv[++i]));
        } else if (op == L"head" && left >= 1 && trace) {
            trace->LoadHead(argv[++i]);
        } else if (op == L"t" && left >= 2) {
            TNvTrace::T(argv[i + 2], Int(argv[i + 1]));
            i += 2;
        } else if (op == L"edges") {
            TNvTrace::T(TraceLock ? L"main: lock" : L"main: no lock", 0);
        } else if (op == L"free") {
            trace.reset();
        } else {
            return 3;
        }
    }
    return 0;
}
