// The resident's self-test button pressed from another process, and the
// message box it shows: found by the process that owns it, read, closed.
#pragma once

#include <windows.h>

#include <string>

// The button on the request window; made just after the window, so it is
// waited for (up to 10 s). nullptr if it never appears.
[[nodiscard]] HWND FindSelfTestButton(HWND window);
// Posts the button's click to the window, as a click on it would arrive.
bool PostSelfTestClick(HWND window, HWND button);

// A message box of the process, if one is there now.
[[nodiscard]] HWND MessageBoxOf(DWORD pid);
// The same, waited for up to timeoutMs.
[[nodiscard]] HWND WaitForMessageBox(DWORD pid, DWORD timeoutMs = 10000);
// The box's text once it is filled; "<empty message box>" if it never is.
[[nodiscard]] std::wstring MessageBoxText(HWND box);
// Presses OK; true when the box has gone.
bool CloseMessageBox(HWND box);
