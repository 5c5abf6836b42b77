// Which senders of lower integrity reach the request window. Off by default:
// the owner starts Dvardek and runs at its level. With the settings'
// AllowLowIntegritySenders, WM_COPYDATA from processes of lower integrity
// (a sandboxed browser, a low-integrity add-in) is let through to this one
// window where the system can say so per window (Windows 7 on); on Vista
// only the whole process can be opened.
#pragma once

#include <windows.h>

// The calls, resolved at run time: null where the system lacks them.
struct TMessageFilterCalls {
    decltype(&::ChangeWindowMessageFilterEx) ChangeWindowMessageFilterEx = nullptr;
    decltype(&::ChangeWindowMessageFilter) ChangeWindowMessageFilter = nullptr;
};
[[nodiscard]] TMessageFilterCalls SystemMessageFilterCalls();

// What was opened to WM_COPYDATA from lower integrity.
enum class TMessageFilterScope { None, Window, Process };

// Opens hwnd to WM_COPYDATA from lower integrity, per window where the call
// exists, else for the whole process; the outcome of the call is not
// reported (a window that stays closed refuses lower senders, as without the
// setting).
// Without a request token any such process can then make Dvardek decrypt:
// one warning line says so.
[[nodiscard]] TMessageFilterScope OpenToLowIntegritySenders(
    HWND hwnd, bool bHasRequestToken, const TMessageFilterCalls& calls = SystemMessageFilterCalls());
