// The progress of dvardek-owner tree.
#include "tools/owner/tree/TreeProgress.h"

#include "support/Norva.Strings.h"

#include <cstdio>

namespace owner::tree {
namespace {

constexpr ULONGLONG kPlainEveryMs = 10000;

}  // namespace

TProgressOutput::TProgressOutput(bool quiet)
    : quiet_(quiet), out_(::GetStdHandle(STD_OUTPUT_HANDLE)), lastPlain_(::GetTickCount64()) {
    DWORD mode = 0;
    console_ = out_ && out_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(out_, &mode);
}

void TProgressOutput::Write(const std::string& utf8) {
    if (!out_ || out_ == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (console_) {
        const std::wstring wide = Utf8ToWide(utf8);
        ::WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        ::WriteFile(out_, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}

void TProgressOutput::Show(const TCounts& counts, std::uint64_t total, bool counted, double seconds, bool last) {
    if (quiet_) return;
    const std::string line = ProgressLine(counts, total, counted, seconds);
    if (console_) {
        // Blanks over what a longer line before left.
        const size_t width = line.size();
        Write("\r" + line + std::string(shown_ > width ? shown_ - width : 0, ' '));
        shown_ = width;
        return;
    }
    const ULONGLONG now = ::GetTickCount64();
    if (!last && now - lastPlain_ < kPlainEveryMs) return;
    lastPlain_ = now;
    Write(line + "\n");
}

void TProgressOutput::ErrorLine(const std::string& text) {
    // Built piece by piece: GCC 12 warns falsely about "\r" + std::string at -O3.
    if (shown_) Write(std::string(1, '\r').append(shown_, ' ').append(1, '\r'));
    shown_ = 0;
    const std::string line = std::string("dvardek-owner: ").append(text).append(1, '\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void TProgressOutput::Line(const std::string& text) {
    if (shown_) Write("\r\n");
    shown_ = 0;
    Write(text + (console_ ? "\r\n" : "\n"));
}

}  // namespace owner::tree
