// Finding the resident process's request window and sending it requests.
#include "tools/owner/client/OwnerRequest.h"

#include "support/Norva.Strings.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace owner {

HWND FindRequestWindow(DWORD pid, DWORD timeoutMs, HANDLE process) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        // Several resident processes may run at once: only the window of the
        // process we started counts.
        for (HWND hwnd = ::FindWindowExW(nullptr, nullptr, kWindowClass, kWindowText); hwnd;
             hwnd = ::FindWindowExW(nullptr, hwnd, kWindowClass, kWindowText)) {
            DWORD owner = 0;
            ::GetWindowThreadProcessId(hwnd, &owner);
            if (owner == pid) return hwnd;
        }
        if (process && ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
        if (::GetTickCount64() >= deadline) return nullptr;
        ::Sleep(10);
    }
}

std::wstring MakeRequestJson(std::wstring_view encPath, std::wstring_view decPath, std::wstring_view token) {
    nlohmann::json request{{RequestKey::EncPath, WideToUtf8(encPath)}, {RequestKey::DecPath, WideToUtf8(decPath)}};
    if (!token.empty()) request[RequestKey::Token] = WideToUtf8(token);
    return Utf8ToWide(request.dump());
}

std::vector<std::byte> PayloadBytes(std::wstring_view text) {
    std::vector<std::byte> bytes((text.size() + 1) * sizeof(wchar_t));
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size() * sizeof(wchar_t));
    return bytes;
}

LRESULT SendCopyData(HWND hwnd, ULONG_PTR dwData, const std::vector<std::byte>& bytes, DWORD timeoutMs) {
    COPYDATASTRUCT cds{};
    cds.dwData = dwData;
    cds.cbData = static_cast<DWORD>(bytes.size());
    // The receiver only reads the block; the platform copies it across.
    cds.lpData = bytes.empty() ? nullptr : const_cast<std::byte*>(bytes.data());
    DWORD_PTR result = 0;
    // SMTO_ERRORONEXIT: a Dvardek that ends during the request fails the send
    // (Windows would otherwise report success with result 0).
    if (!::SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL | SMTO_ERRORONEXIT,
                               timeoutMs, &result))
        return kSendFailed;
    return static_cast<LRESULT>(result);
}

LRESULT SendDecryptRequest(HWND hwnd, std::wstring_view encPath, std::wstring_view decPath, DWORD timeoutMs,
                           std::wstring_view token) {
    return SendCopyData(hwnd, kDecryptRequest, PayloadBytes(MakeRequestJson(encPath, decPath, token)), timeoutMs);
}

LRESULT ServedKinds(HWND hwnd, DWORD timeoutMs) {
    return SendCopyData(hwnd, ServedKindsRequestKind, {}, timeoutMs);
}

TDecryptAnswer TDecryptClient::Decrypt(std::wstring_view encPath, std::wstring_view decPath, DWORD timeoutMs) {
    if (!saysWhy_) {
        const LRESULT kinds = ServedKinds(hwnd_, timeoutMs);
        if (kinds == kSendFailed) return {};
        saysWhy_ = kinds >= static_cast<LRESULT>(DecryptWhyRequestKind);
    }
    const ULONG_PTR kind = *saysWhy_ ? DecryptWhyRequestKind : kDecryptRequest;
    const LRESULT answer = SendCopyData(hwnd_, kind, PayloadBytes(MakeRequestJson(encPath, decPath, token_)), timeoutMs);
    return {answer, *saysWhy_ && answer != kSendFailed};
}

}  // namespace owner
