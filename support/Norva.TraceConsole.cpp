// The console sink: SetAllocConsole opens, shows or hides a console window,
// and each line of a trace with console output on is written to it.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "support/Norva.Handle.h"
#include "support/Norva.LateBound.h"
#include "support/Norva.TraceInternal.h"

// The console that SetAllocConsole created or showed is reached through
// CONOUT$ rather than the standard output: a GUI process has no standard
// output of its own, and one inherited from the owner would not be the window
// the user opened. WriteConsoleW keeps Korean text whatever the code page.
void TraceConsoleLine(const std::wstring& text) {
    unique_hfile out(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!out) throw std::runtime_error("no console");
    const std::wstring line = text + L"\r\n";
    DWORD written = 0;
    if (!::WriteConsoleW(out.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        throw std::runtime_error("console write failed");
}

bool TNvTrace::SetAllocConsole(bool bVal) {
    TNvTrace* trace = ActiveTrace;
    if (!trace || trace->bAllocConsole == bVal) return false;
    const HWND console = ::GetConsoleWindow();
    trace->bAllocConsole = bVal;
    if (bVal && !console) {
        ::AllocConsole();  // its outcome is not reported; a later console line fails instead
    } else if (console) {
        try {
            User32().ShowWindow(console, bVal ? SW_SHOWNORMAL : SW_HIDE);
        } catch (const ELateBindError&) {
            // Not reported either: the console keeps its state.
        }
    }
    return true;
}
