// Runs a program as a debuggee and collects what it writes to the debugger
// output, the way a debugger or DebugView sees it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "support/Norva.Export.h"
#include "support/Norva.Handle.h"

struct TDebugRun {
    bool started = false;
    DWORD exitCode = 0;
    std::vector<std::wstring> lines;
};

inline TDebugRun RunUnderDebugger(std::wstring commandLine) {
    TDebugRun run;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                          nullptr, &si, &pi))
        return run;
    run.started = true;
    unique_handle process(pi.hProcess), thread(pi.hThread);

    // The Ex form asks for UTF-16 text; Wine 8 lacks it and hands over ANSI.
    using TWaitEx = BOOL(WINAPI*)(LPDEBUG_EVENT, DWORD);
    const auto waitEx = ResolveExport<TWaitEx>(::GetModuleHandleW(L"kernel32.dll"), "WaitForDebugEventEx");
    for (;;) {
        DEBUG_EVENT ev{};
        if (!(waitEx ? waitEx(&ev, 30000) : ::WaitForDebugEvent(&ev, 30000))) break;
        DWORD answer = DBG_CONTINUE;
        bool done = false;
        switch (ev.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                if (ev.u.CreateProcessInfo.hFile) ::CloseHandle(ev.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (ev.u.LoadDll.hFile) ::CloseHandle(ev.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
                    answer = DBG_EXCEPTION_NOT_HANDLED;
                break;
            case OUTPUT_DEBUG_STRING_EVENT: {
                const auto& o = ev.u.DebugString;
                const size_t unit = o.fUnicode ? sizeof(wchar_t) : 1;
                std::string raw(static_cast<size_t>(o.nDebugStringLength) * unit, '\0');
                SIZE_T got = 0;
                ::ReadProcessMemory(process.get(), o.lpDebugStringData, raw.data(), raw.size(), &got);
                raw.resize(got);
                std::wstring text;
                if (o.fUnicode) {
                    text.assign(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
                } else if (!raw.empty()) {
                    const int n = ::MultiByteToWideChar(CP_ACP, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
                    text.resize(static_cast<size_t>(n));
                    ::MultiByteToWideChar(CP_ACP, 0, raw.data(), static_cast<int>(raw.size()), text.data(), n);
                }
                while (!text.empty() && text.back() == L'\0') text.pop_back();
                run.lines.push_back(text);
                break;
            }
            case EXIT_PROCESS_DEBUG_EVENT:
                run.exitCode = ev.u.ExitProcess.dwExitCode;
                done = true;
                break;
            default:
                break;
        }
        ::ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, answer);
        if (done) break;
    }
    return run;
}
