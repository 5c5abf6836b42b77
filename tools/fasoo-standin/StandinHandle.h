// The stand-in keeps to Win32 and the C++ library alone, so integrators can
// build it outside this tree; this is its one handle owner.
#pragma once

#include <windows.h>

#include <utility>

namespace standin {

// CreateFile handles: INVALID_HANDLE_VALUE is the empty value.
class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(HANDLE h) : h_(h) {}
    ~TFileHandle() { reset(); }
    TFileHandle(TFileHandle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
    TFileHandle& operator=(TFileHandle&& o) noexcept {
        if (this != &o) reset(std::exchange(o.h_, INVALID_HANDLE_VALUE));
        return *this;
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace standin
