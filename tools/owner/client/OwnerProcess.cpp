// Starting Dvardek and waiting for its exit code.
#include "tools/owner/client/OwnerProcess.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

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

namespace {

// PROC_THREAD_ATTRIBUTE_JOB_LIST, which the headers give only to programs
// that need Windows 10: this one runs on 7 and finds out when it starts one.
constexpr DWORD_PTR kJobListAttribute = 0x0002000D;

// The job as a creation attribute (Windows 10 and later): the process is in
// it from the moment it exists, so an owner killed inside CreateProcessW
// itself leaves nothing outside the job. Empty where the system has no such
// attribute; the caller then joins the suspended process by hand.
class TJobAttribute {
public:
    explicit TJobAttribute(HANDLE job) : job_(job) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        buffer_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, kJobListAttribute, &job_, sizeof job_, nullptr, nullptr))
            Drop();
    }
    ~TJobAttribute() { Drop(); }
    TJobAttribute(const TJobAttribute&) = delete;
    TJobAttribute& operator=(const TJobAttribute&) = delete;

    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST List() const { return list_; }

private:
    void Drop() {
        if (list_) ::DeleteProcThreadAttributeList(list_);
        list_ = nullptr;
    }

    HANDLE job_;
    std::vector<unsigned char> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

bool TDvardekProcess::Start(const std::wstring& exePath, const std::vector<std::wstring>& args,
                            const std::wstring& workDir, DWORD flags, HANDLE job) {
    if (Running()) Kill();
    process_.reset();
    pid_ = 0;
    std::wstring commandLine = BuildCommandLine(exePath, args);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si.StartupInfo;
    // No standard handles: Dvardek writes to none, and a child that held the
    // owner's output pipe would keep a reader of that pipe waiting after the
    // owner has ended (Wine passes them on even without inheritance).
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION pi{};
    // Suspended in any case: where the job could not go in as an attribute
    // (or a nested job refused it), the process joins it before its first
    // instruction runs.
    if (job) flags |= CREATE_SUSPENDED;
    const auto create = [&](LPPROC_THREAD_ATTRIBUTE_LIST list) {
        si.StartupInfo.cb = list ? sizeof si : sizeof si.StartupInfo;
        si.lpAttributeList = list;
        return ::CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                flags | (list ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                workDir.empty() ? nullptr : workDir.c_str(), &si.StartupInfo, &pi);
    };
    std::optional<TJobAttribute> attribute;
    if (job) attribute.emplace(job);
    if (!(attribute && attribute->List() && create(attribute->List())) && !create(nullptr)) return false;
    unique_handle thread(pi.hThread);
    if (job) {
        BOOL inJob = FALSE;
        if (!::IsProcessInJob(pi.hProcess, job, &inJob) || !inJob) ::AssignProcessToJobObject(job, pi.hProcess);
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
