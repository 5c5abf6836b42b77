// The request window. Owners find it by its class and text (RequestWindowClass
// and RequestWindowText, contract/WireContract.h) and send it WM_COPYDATA
// decrypt requests. The window is created and never shown. It also watches
// the owner's named mutex once a second and ends the process with
// ExitOwnerGone as soon as that mutex is gone; a library that pumps messages
// dispatches the watchdog's ticks inside its call, and the end then waits for
// the run to have answered.
//
// Any process on the desktop can find the window, write its GWLP_USERDATA and
// send or post it any message, WM_NCCREATE, WM_SETTEXT and timer messages
// included: nothing it serves depends on the window's memory or on a creation
// message after its own creation, its text stays, and no timer message of
// theirs is a tick or has its callback called. One process, one window.
#pragma once

#include <windows.h>

#include <string>

#include "contract/WireContract.h"
#include "drm/LibraryText.h"
#include "support/Norva.Strings.h"
#include "ui/RequestToken.h"

// What start-up hands the window: all it ever reads of the parameters and
// the settings.
struct TRequestWindowParams {
    std::wstring sOwnerMtx;
    std::wstring sFsDir;
    TRequestToken sRequestToken;
    // Folder under which the self-test button finds its fixed test set.
    std::wstring sSelfTestBase;
    // The self-test button runs; off: a click writes one line and runs nothing.
    bool bSelfTest = true;
    // Lets processes of lower integrity send WM_COPYDATA requests; off unless
    // the settings ask for it.
    bool bAllowLowIntegritySenders = false;
    // How names without an exact ANSI form reach the library, for requests
    // and the self-test alike.
    TNameRules Names{};
};

class TDlgvardekMain {
public:
    // Ends the process with ExitOwnerMutexEmpty when the owner mutex name is
    // empty. Throws std::logic_error while another one exists.
    TDlgvardekMain(HINSTANCE instance, const TRequestWindowParams& params);
    ~TDlgvardekMain();
    TDlgvardekMain(const TDlgvardekMain&) = delete;
    TDlgvardekMain& operator=(const TDlgvardekMain&) = delete;

    [[nodiscard]] HWND Handle() const { return hWnd; }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // Sees every posted message that a loop of this thread takes: this one's,
    // the self-test box's, and the library's own when it pumps.
    static LRESULT CALLBACK TimerFilter(int code, WPARAM wParam, LPARAM lParam);
    // False for a message that no loop of this thread may dispatch: a timer
    // message to this window that names a callback, which DispatchMessageW
    // would call. The watchdog's timer has none; any process can post one.
    [[nodiscard]] bool Dispatches(const MSG& msg) const;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT process_WM_COPYDATA(const COPYDATASTRUCT* cds);
    LRESULT ServeRequest(const COPYDATASTRUCT& cds, bool bSaysWhy);
    void tMtxTimer();
    // After a run that a tick came into: the process ends with ExitOwnerGone
    // when the owner's mutex is gone, once the request's answer (if any) has
    // reached its sender.
    void TakeHeldTick(const LRESULT* answer);
    void Button1Click();

    // The one window's object, where no other process can reach it.
    static TDlgvardekMain* Instance;

    HWND hWnd = nullptr;
    // Set while CreateWindowExW runs: its creation messages are the only ones
    // the window takes.
    bool bCreating = false;
    HWND Button1 = nullptr;
    HFONT hFont = nullptr;
    HHOOK hTimerFilter = nullptr;
    std::wstring sOwnerMtx;
    std::wstring sFsDir;
    std::wstring sSelfTestBase;
    bool bSelfTest = true;
    TNameRules Names;
    TRequestToken sRequestToken;
    ULONGLONG nLastWatch = 0;  // when the watchdog last looked at the owner's mutex
    // A tick came while a run was inside the library, which pumps messages:
    // ending then would cut the request off, so it waits for the run's end.
    bool bTickHeld = false;
    TStringList InfoList;
    // Set while the self-test's box is open: its loop would otherwise run
    // every further click inside it, one nested box each.
    bool bSelfTestOpen = false;
    // What runs now. A library that pumps messages (a COM call, a dialog, a
    // wait that dispatches) lets a request or a click in during its call;
    // the procedure's texts and field list belong to the run in progress, so
    // what comes in then is refused at once.
    enum class TServing { Nothing, Request, SelfTest };
    TServing nServing = TServing::Nothing;
};
