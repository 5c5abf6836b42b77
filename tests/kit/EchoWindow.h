// A request window on its own thread of the test's process, under the real
// class and text. It answers dwData * 100000 + cbData and keeps what it
// received; it can be held inside its handler until released.
#pragma once

#include "support/Norva.Handle.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

class TEchoWindow {
public:
    TEchoWindow();
    ~TEchoWindow();

    [[nodiscard]] HWND Hwnd() const { return hwnd_; }
    void Block() { ::ResetEvent(release_.get()); }
    void Unblock() { ::SetEvent(release_.get()); }

    ULONG_PTR lastKind = 0;
    std::vector<std::byte> lastBytes;
    bool lastHadData = false;
    std::atomic<int> served{0};

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void Run();

    unique_handle ready_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    unique_handle release_{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    HWND hwnd_ = nullptr;
    std::thread thread_;
};
