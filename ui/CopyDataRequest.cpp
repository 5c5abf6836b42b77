#include "ui/CopyDataRequest.h"

#include <algorithm>

#include "support/Norva.Files.h"
#include "support/Norva.Json.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"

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
    TDecryptRequest request{JsonString(json, RequestKey::EncPath), JsonString(json, RequestKey::DecPath), std::nullopt};
    if (JsonHas(json, RequestKey::Token)) request.Token = JsonString(json, RequestKey::Token);
    return request;
}

namespace {

// One line for a refused token; neither token ever reaches the log.
bool TokenAccepted(const TRequestToken& required, const std::optional<std::wstring>& given) {
    switch (CheckRequestToken(required, given)) {
    case TTokenCheck::Accepted:
        return true;
    case TTokenCheck::Missing:
        TNvTrace::T(L"파수DRM 복호화 요청에 토큰이 없습니다.", 0);
        return false;
    case TTokenCheck::Wrong:
        TNvTrace::T(L"파수DRM 복호화 요청의 토큰이 맞지 않습니다.", 0);
        return false;
    }
    return false;
}

}  // namespace

LRESULT ServeDecryptRequest(const COPYDATASTRUCT& cds, const std::wstring& sFsDir, const TRequestToken& token,
                            TStringList& InfoList, const TNameRules& names) {
    const TDecryptRequest request = ParseDecryptRequest(PayloadText(cds.lpData, cds.cbData));
    if (!TokenAccepted(token, request.Token)) return RequestFailed;
    return DecryptRequest(request.EncPath, request.DecPath, sFsDir, InfoList, TPackagerCalls{}, names);
}

LRESULT DecryptRequest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                       TStringList& InfoList, const TPackagerCalls& calls, const TNameRules& names) {
    if (SourceRefused(sSource)) {
        TNvTrace::T(OutcomeLine({TDecryptOutcome::PathRefused, 0, sSource}, sSource), 0);
        return RequestFailed;
    }
    if (!FileExists(sSource)) {
        TNvTrace::T(L"파수DRM 복호화 대상 파일이 없습니다. EncPath=%s", {sSource}, 0);
        return RequestFailed;
    }
    TStagedPaths staged;
    // The exception's own line follows, where the window catches it.
    const TStagedLineOnThrow onThrow(sSource, sTarget, staged, [](std::wstring_view line) { TNvTrace::T(line, 0); });
    const TDecryptResult r = DecryptDocument({sSource, sTarget, sFsDir, true, false, names}, InfoList, calls, &staged);
    if (r.Outcome != TDecryptOutcome::Decrypted && !staged.Empty())
        TNvTrace::T(StagedLine(sSource, sTarget, staged), 0);
    switch (r.Outcome) {
        case TDecryptOutcome::ExtractFailed:
            TNvTrace::T(L"파수DRM 복호화 실패, Path=%s, Error=%d", {sSource, r.nCode}, 0);
            break;
        case TDecryptOutcome::Decrypted:
            return RequestDecrypted;
        default:
            TNvTrace::T(OutcomeLine(r, sSource), 0);
            break;
    }
    return RequestFailed;
}
