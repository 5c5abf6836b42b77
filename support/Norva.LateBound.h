// USER32 and GDI32, bound at run time on first use instead of imported.
//
// A one-shot run never makes a window, and loading USER32 (with GDI32 and
// what they pull in) is most of what a one-shot run costs. An import of
// either would load them at start. Each entry is typed from the SDK's own
// prototype, so a call through it is checked like a direct call.
#pragma once

#include <windows.h>

#include <stdexcept>

// The functions this program uses; a new call into either library is added here.
#define DVK_USER32_FUNCTIONS(X)                                                                                    \
    X(AdjustWindowRectEx)                                                                                          \
    X(CallNextHookEx)                                                                                              \
    X(ChangeWindowMessageFilter)                                                                                   \
    X(CreateWindowExW)                                                                                             \
    X(DefWindowProcW)                                                                                              \
    X(DestroyWindow)                                                                                               \
    X(DispatchMessageW)                                                                                            \
    X(GetMessageW)                                                                                                 \
    X(GetSystemMetrics)                                                                                            \
    X(KillTimer)                                                                                                   \
    X(LoadCursorW)                                                                                                 \
    X(MessageBoxW)                                                                                                 \
    X(PostQuitMessage)                                                                                             \
    X(RegisterClassExW)                                                                                            \
    X(ReplyMessage)                                                                                                \
    X(SendMessageW)                                                                                                \
    X(SetTimer)                                                                                                    \
    X(SetWindowsHookExW)                                                                                           \
    X(ShowWindow)                                                                                                  \
    X(TranslateMessage)                                                                                            \
    X(UnhookWindowsHookEx)

#define DVK_GDI32_FUNCTIONS(X) \
    X(CreateFontW)             \
    X(DeleteObject)

#define DVK_LATE_ENTRY(fn) decltype(&::fn) fn = nullptr;

struct TUser32 {
    DVK_USER32_FUNCTIONS(DVK_LATE_ENTRY)
};

struct TGdi32 {
    DVK_GDI32_FUNCTIONS(DVK_LATE_ENTRY)
};

#undef DVK_LATE_ENTRY

// A system library or one of its functions could not be bound.
class ELateBindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Bound once, from the system folder, the first time either is asked for;
// raises ELateBindError then (and on every later call) if anything is missing.
[[nodiscard]] const TUser32& User32();
[[nodiscard]] const TGdi32& Gdi32();
