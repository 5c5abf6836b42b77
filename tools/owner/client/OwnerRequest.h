// Finding the resident process's request window and sending it requests:
// the window's names and the request kinds are the contract's, under the
// owner's names.
#pragma once

#include "contract/WireContract.h"

#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace owner {

// The contract's values under the owner's names (contract/WireContract.h).
inline constexpr auto& kWindowClass = RequestWindowClass;
inline constexpr auto& kWindowText = RequestWindowText;
inline constexpr ULONG_PTR kDecryptRequest = DecryptRequestKind;
inline constexpr LRESULT kDecrypted = RequestDecrypted;
inline constexpr LRESULT kSendFailed = -1;

// The request window of the process pid, polled for until it appears, the
// process (when given) has ended or timeoutMs has passed; nullptr if none.
[[nodiscard]] HWND FindRequestWindow(DWORD pid, DWORD timeoutMs, HANDLE process = nullptr);

// {"EncPath":..., "DecPath":..., "Token":...} as UTF-16 text; no "Token"
// member when token is empty.
[[nodiscard]] std::wstring MakeRequestJson(std::wstring_view encPath, std::wstring_view decPath,
                                           std::wstring_view token = {});
// The text's UTF-16 code units followed by one NUL code unit.
[[nodiscard]] std::vector<std::byte> PayloadBytes(std::wstring_view text);

// The window's answer, or kSendFailed when the send fails or times out.
[[nodiscard]] LRESULT SendCopyData(HWND hwnd, ULONG_PTR dwData, const std::vector<std::byte>& bytes,
                                   DWORD timeoutMs);
[[nodiscard]] LRESULT SendDecryptRequest(HWND hwnd, std::wstring_view encPath, std::wstring_view decPath,
                                         DWORD timeoutMs, std::wstring_view token = {});

// The highest request kind the window serves: its answer to
// ServedKindsRequestKind, RequestFailed from a Dvardek that predates it, or
// kSendFailed.
[[nodiscard]] LRESULT ServedKinds(HWND hwnd, DWORD timeoutMs);

// A decrypt request's answer and what it can say.
struct TDecryptAnswer {
    LRESULT nAnswer = kSendFailed;  // the window's answer, or kSendFailed
    bool bSaysWhy = false;          // a DecryptWhyRequestKind answer; else DecryptRequestKind's 10 or 0
};

// Decrypt requests to one resident window that say why where it can: the
// window is asked once which kinds it serves, then every request goes as
// DecryptWhyRequestKind, or as DecryptRequestKind to a Dvardek that predates
// it. A send that fails leaves the question open for the next request.
class TDecryptClient {
public:
    TDecryptClient(HWND hwnd, std::wstring token) : hwnd_(hwnd), token_(std::move(token)) {}

    [[nodiscard]] TDecryptAnswer Decrypt(std::wstring_view encPath, std::wstring_view decPath, DWORD timeoutMs);
    // Known after the first answered question: whether answers say why.
    [[nodiscard]] std::optional<bool> SaysWhy() const { return saysWhy_; }

private:
    HWND hwnd_;
    std::wstring token_;
    std::optional<bool> saysWhy_;
};

}  // namespace owner
