// A WM_COPYDATA payload, as any process on the desktop may send it, through
// both decrypt kinds up to the point where a file would be looked at: its
// reading, parsing, shape and token. The first byte picks the kind and
// whether a token is required; the rest is the data block.
#include "FuzzCheck.h"

#include "support/Norva.Json.h"
#include "support/Norva.Strings.h"
#include "ui/CopyDataRequest.h"
#include "ui/RequestAnswer.h"

namespace {

constexpr wchar_t kToken[] = L"0123456789abcdef";

bool IsStringMember(const nlohmann::json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool bSaysWhy = data[0] & 1;
    const TRequestToken required = data[0] & 2 ? TRequestToken(kToken) : std::nullopt;
    std::string block(Bytes(data + 1, size - 1));
    COPYDATASTRUCT cds{bSaysWhy ? DecryptWhyRequestKind : DecryptRequestKind, static_cast<DWORD>(block.size()),
                       block.empty() ? nullptr : block.data()};

    const std::wstring text = PayloadText(cds.lpData, cds.cbData);
    FUZZ_CHECK(text.size() <= block.size() / 2);
    FUZZ_CHECK(text.find(L'\0') == std::wstring::npos);

    TDecryptRequest request;
    std::optional<LRESULT> answer;
    try {
        answer = ScreenRequest(cds, required, bSaysWhy, request);
    } catch (const std::exception& e) {
        // Only a payload that cannot be read ends a request this early.
        FUZZ_CHECK(dynamic_cast<const EJsonParseError*>(&e) != nullptr);
        FUZZ_CHECK(ExceptionAnswer(e) == RequestMalformed);
        FUZZ_CHECK(!TryParseJson(WideToUtf8(text)));
        return 0;
    }
    FUZZ_CHECK(request.EncPath.size() + request.DecPath.size() <= text.size());
    if (request.Token) FUZZ_CHECK(request.Token->size() <= text.size());
    if (request.Shape == TRequestShape::Complete) {
        FUZZ_CHECK(IsUtf16Text(text));
        const TJsonValue json = TryParseJson(WideToUtf8(text));
        FUZZ_CHECK(json && json->is_object() && IsStringMember(*json, RequestKey::EncPath) &&
                   IsStringMember(*json, RequestKey::DecPath));
        // Well-formed text goes to UTF-8 and back unchanged.
        FUZZ_CHECK(Utf8ToWide(WideToUtf8(request.EncPath)) == request.EncPath);
        FUZZ_CHECK(Utf8ToWide(WideToUtf8(request.DecPath)) == request.DecPath);
    } else {
        FUZZ_CHECK(ShapeLine(request.Shape).size() > 0);
    }
    if (text.empty()) FUZZ_CHECK(request.Shape == TRequestShape::Empty);

    const TTokenCheck check = CheckRequestToken(required, request.Token);
    if (answer) {
        if (bSaysWhy) {
            FUZZ_CHECK(*answer == RequestMalformed || *answer == RequestTokenRefused);
            FUZZ_CHECK((*answer == RequestMalformed) == (request.Shape != TRequestShape::Complete));
        } else {
            FUZZ_CHECK(*answer == RequestFailed);
        }
        // Kind 1 refuses text that is no UTF-16 before the token; any other
        // early end is the token's.
        const bool shapeRefused = bSaysWhy ? request.Shape != TRequestShape::Complete
                                           : request.Shape == TRequestShape::NotUtf16;
        if (!shapeRefused) FUZZ_CHECK(check != TTokenCheck::Accepted);
    } else {
        // What goes on to the decryption carried the token, when one is required.
        FUZZ_CHECK(check == TTokenCheck::Accepted);
        if (required) FUZZ_CHECK(request.Token && *request.Token == kToken);
        if (bSaysWhy) FUZZ_CHECK(request.Shape == TRequestShape::Complete);
        FUZZ_CHECK(request.Shape != TRequestShape::NotUtf16);
        // A source holding NUL is refused by name before the file test.
        if (request.EncPath.find(L'\0') != std::wstring::npos) FUZZ_CHECK(SourceRefused(request.EncPath));
    }
    return 0;
}
