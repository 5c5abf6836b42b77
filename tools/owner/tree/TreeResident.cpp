// One resident Dvardek of dvardek-owner tree.
#include "tools/owner/tree/TreeResident.h"

#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerToken.h"

namespace owner::tree {
namespace {

double Seconds(const FILETIME& t) {
    return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
}

std::uint64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

void TTreeResident::CountEnded() {
    if (counted_ || !process_.Handle() || process_.Running()) return;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (::GetProcessTimes(process_.Handle(), &created, &exited, &kernel, &user))
        cpuSeconds_ += Seconds(kernel) + Seconds(user);
    counted_ = true;
}

bool TTreeResident::Start(std::wstring& why) {
    Release(0);
    ++generation_;
    const std::wstring name = L"r" + std::to_wstring(slot_) + L"-" + std::to_wstring(generation_);
    mutex_ = TOwnerMutex(MakeUniqueMutexName(), TOwnerMutex::TCreate::CreateNew);
    const std::wstring token = MakeRequestToken();
    logPath_ = setup_.WorkFolder + name + L".log";

    TOwnerParam param;
    param.Type = kTypeResident;
    param.OwnerX = mutex_.Name();
    param.RequestToken = token;
    param.FsDir = setup_.FsDir;
    param.Trace = true;
    param.TracePath = logPath_;
    // The token travels in it: written where only this user can read, as for every start.
    const std::wstring paramPath = PrivateParamPath();
    if (!WriteParamFile(paramPath, MakeParamJson(param))) {
        why = L"cannot write the parameter file " + paramPath + L" (error " + std::to_wstring(::GetLastError()) + L")";
        return false;
    }
    // A group of its own and no console: a Ctrl+C in the operator's console
    // (under Wine, the terminal's interrupt to the whole process group) never
    // ends a resident in the middle of a request.
    if (!process_.Start(setup_.Exe, {L"/p", paramPath}, {}, CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS, setup_.Job)) {
        why = L"cannot start " + setup_.Exe + L" (error " + std::to_wstring(::GetLastError()) + L")";
        ::DeleteFileW(paramPath.c_str());
        return false;
    }
    counted_ = false;
    const HWND hwnd = FindRequestWindow(process_.Pid(), setup_.WindowTimeoutMs, process_.Handle());
    if (!hwnd) {
        const auto code = process_.WaitExit(0);
        why = code ? L"the resident ended at its start (exit code " + std::to_wstring(*code) + L")"
                   : L"the resident showed no request window within " + std::to_wstring(setup_.WindowTimeoutMs) + L" ms";
        ::DeleteFileW(paramPath.c_str());
        process_.Kill();
        CountEnded();
        return false;
    }
    client_.emplace(hwnd, token);
    // What it wrote while starting belongs to no request.
    logRead_ = FileSize(logPath_);
    return true;
}

TAnswer TTreeResident::Decrypt(const std::wstring& source, const std::wstring& destination, DWORD timeoutMs) {
    TAnswer answer;
    const TDecryptAnswer got = client_->Decrypt(source, destination, timeoutMs);
    answer.Result = got.nAnswer;
    answer.SaysWhy = got.bSaysWhy;
    if (got.nAnswer == kSendFailed) {
        // A send that failed: either the process is gone or it kept the
        // request past the time limit; a hung one is ended here.
        if (const auto code = process_.WaitExit(1000)) {
            answer.Kind = TAnswerKind::Died;
            answer.ExitCode = *code;
        } else {
            answer.Kind = TAnswerKind::TimedOut;
            process_.Kill();
        }
        client_.reset();
        CountEnded();
    }
    const bool succeeded = got.nAnswer == kDecrypted || (got.bSaysWhy && got.nAnswer == RequestNotProtected);
    if (!succeeded) answer.Log = NewLogBytes();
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
    client_.reset();
    if (process_.Running() && !process_.WaitExit(waitMs)) process_.Kill();
    CountEnded();
}

}  // namespace owner::tree
