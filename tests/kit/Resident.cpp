#include "tests/kit/Resident.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>

#include "support/Norva.Handle.h"
#include "tests/kit/Files.h"
#include "tools/owner/client/OwnerHandles.h"
#include "tools/owner/client/OwnerMutex.h"
#include "tools/owner/client/OwnerParamFile.h"
#include "tools/owner/client/OwnerRequest.h"

std::string ParamText(const owner::TOwnerParam& param) { return owner::MakeParamJson(param).dump(); }

TResident::TResident(const TStage& stage, const TResidentSetup& setup) : stage_(stage), token_(setup.requestToken) {
    const std::wstring name = setup.ownerMutex.empty() ? owner::MakeUniqueMutexName() : setup.ownerMutex;
    if (setup.createMutex) mutex_ = owner::TOwnerMutex(name);
    owner::TOwnerParam param;
    param.Trace = setup.trace;
    if (setup.trace) param.TracePath = stage.LogPath();
    param.FsDir = setup.fsDir;
    param.Type = owner::kTypeResident;
    param.OwnerX = name;
    param.RequestToken = setup.requestToken;
    if (!WriteBytes(stage.ParamPath(), ParamText(param))) {
        ADD_FAILURE() << "cannot write the parameter file";
        return;
    }
    if (!StartDvardek(process_, stage.Exe(), {}, setup.inWorkDir ? stage.WorkDir() : stage.Dir())) {
        ADD_FAILURE() << "Dvardek.exe does not start, error " << ::GetLastError();
        return;
    }
    window_ = owner::FindRequestWindow(process_.Pid(), 30000, process_.Handle());
    EXPECT_NE(window_, nullptr) << "no request window";
}

LRESULT TResident::Send(ULONG_PTR dwData, const std::vector<std::byte>& bytes) const {
    return owner::SendCopyData(window_, dwData, bytes, kSendTimeoutMs);
}

LRESULT TResident::Send(ULONG_PTR dwData, const void* data, DWORD cbData, DWORD timeoutMs) const {
    COPYDATASTRUCT cds{};
    cds.dwData = dwData;
    cds.cbData = cbData;
    cds.lpData = const_cast<void*>(data);
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, timeoutMs,
                               &result))
        return kNoAnswer;
    return static_cast<LRESULT>(result);
}

LRESULT TResident::SendText(const std::wstring& text) const {
    return Send(owner::kDecryptRequest, owner::PayloadBytes(text));
}

LRESULT TResident::Decrypt(const std::wstring& encPath, const std::wstring& decPath) const {
    return owner::SendDecryptRequest(window_, encPath, decPath, kSendTimeoutMs, token_);
}

std::vector<std::wstring> TResident::NewLines() {
    const std::vector<std::wstring> all = stage_.LogLines();
    std::vector<std::wstring> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
}

std::optional<DWORD> TResident::HandleCount() const {
    unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid()));
    if (!process) return std::nullopt;
    return owner::ProcessHandleCount(process.get());
}

std::optional<SIZE_T> TResident::PrivateBytes() const {
    unique_handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, Pid()));
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (!process || !::K32GetProcessMemoryInfo(process.get(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                               sizeof counters))
        return std::nullopt;
    // The commit charge: Wine 8 leaves PrivateUsage at 0 for another process,
    // and on Windows the two are the same figure.
    return counters.PagefileUsage;
}
