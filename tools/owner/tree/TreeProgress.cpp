// The progress of dvardek-owner tree.
#include "tools/owner/tree/TreeProgress.h"

#include "support/Norva.Strings.h"

namespace owner::tree {
namespace {

constexpr ULONGLONG kPlainEveryMs = 10000;

void WriteText(HANDLE out, bool console, const std::string& utf8) {
    if (!out || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (console) {
        const std::wstring wide = Utf8ToWide(utf8);
        ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        ::WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

}  // namespace

void WriteStandard(DWORD which, const std::string& utf8) {
    const HANDLE handle = ::GetStdHandle(which);
    WriteText(handle, IsConsole(handle), utf8);
}

void ToolError(const std::string& line) { WriteStandard(STD_ERROR_HANDLE, "dvardek-owner: " + line + "\n"); }

TProgressOutput::TProgressOutput(bool quiet)
    : quiet_(quiet), out_(::GetStdHandle(STD_OUTPUT_HANDLE)), console_(IsConsole(out_)), lastPlain_(::GetTickCount64()) {}

void TProgressOutput::Write(const std::string& utf8) { WriteText(out_, console_, utf8); }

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
    WriteStandard(STD_ERROR_HANDLE, std::string("dvardek-owner: ").append(text).append(1, '\n'));
}

void TProgressOutput::Line(const std::string& text) {
    if (shown_) Write("\r\n");
    shown_ = 0;
    Write(text + (console_ ? "\r\n" : "\n"));
}

}  // namespace owner::tree
