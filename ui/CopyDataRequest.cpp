#include "ui/CopyDataRequest.h"

#include <algorithm>

#include "support/Norva.Files.h"
#include "support/Norva.Json.h"
#include "support/Norva.Strings.h"
#include "support/Norva.Trace.h"
#include "ui/RequestAnswer.h"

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

bool IsUtf16Text(std::wstring_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t unit = text[i];
        if (unit < 0xD800 || unit > 0xDFFF) continue;
        if (unit > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
        ++i;
    }
    return true;
}

namespace {

bool IsStringMember(const TJsonValue& json, const char* key) {
    const auto it = json->find(key);
    return it != json->end() && it->is_string();
}

TRequestShape ShapeOf(std::wstring_view payload, const TJsonValue& json) {
    if (!IsUtf16Text(payload)) return TRequestShape::NotUtf16;
    if (!json || !json->is_object()) return TRequestShape::NotObject;
    if (!IsStringMember(json, RequestKey::EncPath) || !IsStringMember(json, RequestKey::DecPath))
        return TRequestShape::NoPaths;
    return TRequestShape::Complete;
}

// A path longer than Windows takes names no file: the request is refused
// before either path reaches a line, so no line carries more than one path
// of that bound.
void TestPathLength(const char* key, const std::wstring& path) {
    if (path.size() <= MaxPathUnits) return;
    throw EPayloadTooLarge(std::string(key) + " of " + std::to_string(path.size()) +
                           " UTF-16 units exceeds the longest Windows path of " + std::to_string(MaxPathUnits));
}

}  // namespace

TDecryptRequest ParseDecryptRequest(std::wstring_view payload) {
    if (payload.empty()) return {{}, {}, std::nullopt, TRequestShape::Empty};
    const TJsonValue json = ParseJson(payload);
    TDecryptRequest request{JsonString(json, RequestKey::EncPath), JsonString(json, RequestKey::DecPath), std::nullopt,
                            ShapeOf(payload, json)};
    TestPathLength(RequestKey::EncPath, request.EncPath);
    TestPathLength(RequestKey::DecPath, request.DecPath);
    if (JsonHas(json, RequestKey::Token)) request.Token = JsonString(json, RequestKey::Token);
    return request;
}

std::wstring ShapeLine(TRequestShape shape) {
    switch (shape) {
        case TRequestShape::Complete: break;
        case TRequestShape::Empty: return L"파수DRM 복호화 요청이 비어 있습니다.";
        case TRequestShape::NotUtf16: return L"파수DRM 복호화 요청이 UTF-16 텍스트가 아닙니다.";
        case TRequestShape::NotObject: return L"파수DRM 복호화 요청이 JSON 객체가 아닙니다.";
        case TRequestShape::NoPaths: return L"파수DRM 복호화 요청의 EncPath 또는 DecPath가 없거나 문자열이 아닙니다.";
    }
    return {};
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

std::optional<LRESULT> ScreenRequest(const COPYDATASTRUCT& cds, const TRequestToken& token, bool bSaysWhy,
                                     TDecryptRequest& request) {
    request = ParseDecryptRequest(PayloadText(cds.lpData, cds.cbData));
    // Kind 1 reads any other shape as empty paths, as it always has; text
    // that is no UTF-16 would name another file, so both kinds refuse it.
    if (bSaysWhy ? request.Shape != TRequestShape::Complete : request.Shape == TRequestShape::NotUtf16) {
        TNvTrace::T(ShapeLine(request.Shape), 0);
        return bSaysWhy ? RequestMalformed : RequestFailed;
    }
    if (!TokenAccepted(token, request.Token)) return bSaysWhy ? RequestTokenRefused : RequestFailed;
    return std::nullopt;
}

LRESULT ServeDecryptRequest(const COPYDATASTRUCT& cds, const std::wstring& sFsDir, const TRequestToken& token,
                            TStringList& InfoList, const TNameRules& names) {
    TDecryptRequest request;
    if (const std::optional<LRESULT> answer = ScreenRequest(cds, token, false, request)) return *answer;
    return DecryptRequest(request.EncPath, request.DecPath, sFsDir, InfoList, TPackagerCalls{}, names);
}

LRESULT ServeDecryptWhyRequest(const COPYDATASTRUCT& cds, const std::wstring& sFsDir, const TRequestToken& token,
                               TStringList& InfoList, const TNameRules& names) {
    TDecryptRequest request;
    if (const std::optional<LRESULT> answer = ScreenRequest(cds, token, true, request)) return *answer;
    return DecryptWhyRequest(request.EncPath, request.DecPath, sFsDir, InfoList, TPackagerCalls{}, names);
}

LRESULT DecryptRequest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                       TStringList& InfoList, const TPackagerCalls& calls, const TNameRules& names) {
    return PlainAnswer(DecryptWhyRequest(sSource, sTarget, sFsDir, InfoList, calls, names));
}

LRESULT DecryptWhyRequest(const std::wstring& sSource, const std::wstring& sTarget, const std::wstring& sFsDir,
                          TStringList& InfoList, const TPackagerCalls& calls, const TNameRules& names) {
    if (SourceRefused(sSource)) {
        TNvTrace::T(OutcomeLine({TDecryptOutcome::PathRefused, 0, sSource}, sSource), 0);
        return RequestPathRefused;
    }
    if (!FileExists(sSource)) {
        TNvTrace::T(L"파수DRM 복호화 대상 파일이 없습니다. EncPath=%s", {sSource}, 0);
        return RequestSourceMissing;
    }
    TStagedPaths staged;
    // The exception's own line follows, where the window catches it.
    TStagedLineOnThrow onThrow(sSource, sTarget, staged, [](std::wstring_view line) { TNvTrace::T(line, 0); });
    const TDecryptResult r = DecryptDocument({sSource, sTarget, sFsDir, true, false, names}, InfoList, calls, &staged);
    onThrow.Returned();
    if (r.Outcome != TDecryptOutcome::Decrypted && !staged.Empty())
        TNvTrace::T(StagedLine(sSource, sTarget, staged), 0);
    switch (r.Outcome) {
        case TDecryptOutcome::ExtractFailed:
        case TDecryptOutcome::NoExtract:
            TNvTrace::T(L"파수DRM 복호화 실패, Path=%s, Error=%d", {sSource, r.nCode}, 0);
            break;
        case TDecryptOutcome::Decrypted:
            break;
        default:
            TNvTrace::T(OutcomeLine(r, sSource), 0);
            break;
    }
    return DecryptAnswer(r);
}
