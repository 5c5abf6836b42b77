// One resident Dvardek of dvardek-owner tree.
#include "tools/owner/tree/TreeResident.h"

namespace owner::tree {

bool TTreeResident::Start(std::wstring& why) {
    Release(0);
    ++generation_;
    const std::wstring name = L"r" + std::to_wstring(slot_) + L"-" + std::to_wstring(generation_);
    mutex_ = TOwnerMutex(MakeUniqueMutexName() + L"-" + name);
    token_ = MakeRequestToken();
    logPath_ = setup_.WorkFolder + name + L".log";
    logRead_ = 0;

    TOwnerParam param;
    param.Type = kTypeResident;
    param.OwnerX = mutex_.Name();
    param.RequestToken = token_;
    param.FsDir = setup_.FsDir;
    param.Trace = true;
    param.TracePath = logPath_;
    // The token travels in it: written where only this user can read, as for every start.
    const std::wstring paramPath = PrivateParamPath();
    if (!WriteParamFile(paramPath, MakeParamJson(param))) {
        why = L"cannot write the parameter file " + paramPath + L" (error " + std::to_wstring(::GetLastError()) + L")";
        return false;
    }
    if (!process_.Start(setup_.Exe, {L"/p", paramPath})) {
        why = L"cannot start " + setup_.Exe + L" (error " + std::to_wstring(::GetLastError()) + L")";
        ::DeleteFileW(paramPath.c_str());
        return false;
    }
    if (setup_.Job) ::AssignProcessToJobObject(setup_.Job, process_.Handle());
    hwnd_ = FindRequestWindow(process_.Pid(), setup_.WindowTimeoutMs, process_.Handle());
    if (!hwnd_) {
        const auto code = process_.WaitExit(0);
        why = code ? L"the resident ended at its start (exit code " + std::to_wstring(*code) + L")"
                   : L"the resident showed no request window within " + std::to_wstring(setup_.WindowTimeoutMs) + L" ms";
        ::DeleteFileW(paramPath.c_str());
        process_.Kill();
        return false;
    }
    return true;
}

TAnswer TTreeResident::Decrypt(const std::wstring& source, const std::wstring& destination, DWORD timeoutMs) {
    TAnswer answer;
    answer.Result = SendDecryptRequest(hwnd_, source, destination, timeoutMs, token_);
    if (answer.Result == kSendFailed) {
        // A send that failed: either the process is gone or it kept the
        // request past the time limit; a hung one is ended here.
        if (const auto code = process_.WaitExit(1000)) {
            answer.Kind = TAnswerKind::Died;
            answer.ExitCode = *code;
        } else {
            answer.Kind = TAnswerKind::TimedOut;
            process_.Kill();
        }
        hwnd_ = nullptr;
    }
    answer.Log = NewLogBytes();
    return answer;
}

std::string TTreeResident::NewLogBytes() {
    unique_hfile file(::CreateFileW(logPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return {};
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(logRead_);
    if (!::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return {};
    std::string bytes;
    char buffer[8192];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    logRead_ += bytes.size();
    return bytes;
}

void TTreeResident::Release(DWORD waitMs) {
    mutex_.Close();
    hwnd_ = nullptr;
    if (process_.Running() && !process_.WaitExit(waitMs)) process_.Kill();
}

}  // namespace owner::tree
