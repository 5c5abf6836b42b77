#include "ui/CopyDataRequest.h"

#include <algorithm>

#include "drm/DecryptDocument.h"
#include "support/Norva.Json.h"

std::wstring PayloadText(const void* lpData, DWORD cbData) {
    if (cbData > MaxPayloadBytes)
        throw EPayloadTooLarge("request of " + std::to_string(cbData) + " bytes exceeds the bound of " +
                               std::to_string(MaxPayloadBytes) + " bytes");
    if (!lpData || cbData < sizeof(wchar_t)) return {};
    // Copied out at once: the block belongs to the sender's message.
    std::wstring text(cbData / sizeof(wchar_t), L'\0');
    memcpy(text.data(), lpData, text.size() * sizeof(wchar_t));
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
}

TDecryptRequest ParseDecryptRequest(std::wstring_view payload) {
    if (payload.empty()) return {};
    const TJsonValue json = ParseJson(payload);
    return {JsonString(json, "EncPath"), JsonString(json, "DecPath")};
}

LRESULT ServeDecryptRequest(const COPYDATASTRUCT& cds, const std::wstring& sFsDir, TStringList& InfoList) {
    const TDecryptRequest request = ParseDecryptRequest(PayloadText(cds.lpData, cds.cbData));
    return DecryptRequest(request.EncPath, request.DecPath, sFsDir, InfoList) == RequestDecrypted ? RequestDecrypted
                                                                                                   : RequestFailed;
}
