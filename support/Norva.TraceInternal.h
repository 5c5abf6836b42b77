// What the trace log's source files share and callers never see: the clock
// that every line reads, the guard around the unit's lock, the console sink.
#pragma once

#include <windows.h>

#include <string>

#include "support/Norva.DateTime.h"
#include "support/Norva.Trace.h"

// The local time, or the clock a test set with SetTraceClock.
[[nodiscard]] TDateTime TraceNow();

// Holds TraceLock for one scope; runs without it when the unit has no lock
// (before its start or after its end).
class TTraceLockGuard {
public:
    TTraceLockGuard() : cs(TraceLock) {
        if (cs) ::EnterCriticalSection(cs);
    }
    ~TTraceLockGuard() {
        if (cs) ::LeaveCriticalSection(cs);
    }
    TTraceLockGuard(const TTraceLockGuard&) = delete;
    TTraceLockGuard& operator=(const TTraceLockGuard&) = delete;

private:
    CRITICAL_SECTION* cs;
};

// Writes one line to the console that SetAllocConsole opened; raises when
// there is none or the write fails.
void TraceConsoleLine(const std::wstring& text);
