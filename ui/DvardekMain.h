// The request window. Owners find it by its class "TDlgvardekMain" and text
// "DlgvardekMain" and send it WM_COPYDATA decrypt requests; both names are a
// contract with existing owners. The window is created and never shown. It
// also watches the owner's named mutex once a second and ends the process
// with exit code 99 as soon as that mutex is gone.
#pragma once

#include <windows.h>

#include <string>

#include "app/RequestToken.h"
#include "support/Norva.Strings.h"

inline constexpr wchar_t RequestWindowClass[] = L"TDlgvardekMain";
inline constexpr wchar_t RequestWindowText[] = L"DlgvardekMain";
inline constexpr UINT ExitOwnerMutexEmpty = 98;
inline constexpr UINT ExitOwnerGone = 99;

class TDlgvardekMain {
public:
    // Copies OwnerMtx and FsDir from ActiveProcessParam; ends the process with
    // 98 when the owner mutex name is empty.
    explicit TDlgvardekMain(HINSTANCE instance);
    ~TDlgvardekMain();
    TDlgvardekMain(const TDlgvardekMain&) = delete;
    TDlgvardekMain& operator=(const TDlgvardekMain&) = delete;

    [[nodiscard]] HWND Handle() const { return hWnd; }

private:
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT process_WM_COPYDATA(const COPYDATASTRUCT* cds);
    void tMtxTimer();
    void Button1Click();

    HWND hWnd = nullptr;
    HWND Button1 = nullptr;
    HFONT font = nullptr;
    std::wstring sOwnerMtx;
    std::wstring sFsDir;
    std::wstring sSelfTestBase;
    bool bSelfTest = true;
    TRequestToken sRequestToken;
    TStringList InfoList;
    // Set while the self-test's box is open: its loop would otherwise run
    // every further click inside it, one nested box each.
    bool bSelfTestOpen = false;
};
