#include "support/Norva.Handle.h"

#include <gtest/gtest.h>

namespace {

int nHookCalls = 0;

LRESULT CALLBACK CountingHook(int code, WPARAM wParam, LPARAM lParam) {
    ++nHookCalls;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// True while the thread's message hook still sees what the thread's loop takes.
bool HookSeesMessages() {
    const int before = nHookCalls;
    ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    return nHookCalls > before;
}

// The object lives while its owner holds it and is gone once the owner lets
// go: the late-bound closers reach the object the system made.
template <class TOwner, class TMake, class TAlive>
void ExpectGoesWithItsOwner(TMake make, TAlive alive) {
    TOwner owner(make());
    ASSERT_TRUE(owner);
    const auto raw = owner.get();
    EXPECT_TRUE(alive(raw));
    owner.reset();
    EXPECT_FALSE(owner);
    EXPECT_FALSE(alive(raw));
}

TEST(UniqueHandle, WindowsFontsAndHooksGoWithTheirOwner) {
    {
        SCOPED_TRACE("window");
        ExpectGoesWithItsOwner<unique_hwnd>(
            [] {
                return User32().CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                                nullptr);
            },
            [](HWND h) { return ::IsWindow(h) != FALSE; });
    }
    {
        SCOPED_TRACE("font");
        ExpectGoesWithItsOwner<unique_hfont>(
            [] {
                return Gdi32().CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                           L"Segoe UI");
            },
            [](HFONT h) { return ::GetObjectType(h) == OBJ_FONT; });
    }
    {
        SCOPED_TRACE("hook");
        ExpectGoesWithItsOwner<unique_hhook>(
            [] { return User32().SetWindowsHookExW(WH_GETMESSAGE, CountingHook, nullptr, ::GetCurrentThreadId()); },
            [](HHOOK) { return HookSeesMessages(); });
    }
}

}  // namespace
