// Starting Dvardek and waiting for its exit code.
#include "tools/owner/client/OwnerProcess.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace owner {

std::wstring QuoteArgument(std::wstring_view arg) {
    if (arg.find(L'"') != std::wstring_view::npos)
        throw std::invalid_argument("a double quote cannot be passed inside an argument");
    // Dvardek ends an argument at any character up to U+0020 outside quotes.
    // Its splitting skips an empty quoted argument, shifting the values after
    // it; one is still written, as "", so that such a call can be made.
    const bool needsQuotes =
        arg.empty() || std::any_of(arg.begin(), arg.end(), [](wchar_t c) { return c <= L' '; });
    if (!needsQuotes) return std::wstring(arg);
    return L"\"" + std::wstring(arg) + L"\"";
}

std::wstring BuildCommandLine(const std::wstring& exePath, const std::vector<std::wstring>& args) {
    std::wstring line = QuoteArgument(exePath);
    for (const auto& arg : args) line += L" " + QuoteArgument(arg);
    return line;
}

TDvardekProcess::~TDvardekProcess() {
    if (Running()) Kill();
}

TDvardekProcess& TDvardekProcess::operator=(TDvardekProcess&& other) noexcept {
    if (this != &other) {
        if (Running()) Kill();
        process_ = std::move(other.process_);
        pid_ = std::exchange(other.pid_, 0);
    }
    return *this;
}

bool TDvardekProcess::Start(const std::wstring& exePath, const std::vector<std::wstring>& args,
                            const std::wstring& workDir, DWORD flags, HANDLE job) {
    if (Running()) Kill();
    process_.reset();
    pid_ = 0;
    std::wstring commandLine = BuildCommandLine(exePath, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // No standard handles: Dvardek writes to none, and a child that held the
    // owner's output pipe would keep a reader of that pipe waiting after the
    // owner has ended (Wine passes them on even without inheritance).
    si.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION pi{};
    if (job) flags |= CREATE_SUSPENDED;
    if (!::CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          workDir.empty() ? nullptr : workDir.c_str(), &si, &pi))
        return false;
    unique_handle thread(pi.hThread);
    if (job) {
        ::AssignProcessToJobObject(job, pi.hProcess);
        ::ResumeThread(thread.get());
    }
    process_.reset(pi.hProcess);
    pid_ = pi.dwProcessId;
    return true;
}

bool TDvardekProcess::Running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> TDvardekProcess::WaitExit(DWORD timeoutMs) const {
    if (!process_ || ::WaitForSingleObject(process_.get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return code;
}

void TDvardekProcess::Kill(UINT exitCode) {
    if (!process_) return;
    ::TerminateProcess(process_.get(), exitCode);
    // Terminating is asynchronous; the exit code is final once the handle is signalled.
    ::WaitForSingleObject(process_.get(), 5000);
}

}  // namespace owner
