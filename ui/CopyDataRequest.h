// The copy-data request protocol, without the window: the owner sends
// WM_COPYDATA with dwData DecryptRequestKind or DecryptWhyRequestKind and a
// UTF-16 JSON object holding "EncPath" and "DecPath"; the first kind is
// answered RequestDecrypted when the decrypted file was written, else
// RequestFailed, the second with why (contract/WireContract.h,
// ui/RequestAnswer.h).
#pragma once

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "contract/WireContract.h"
#include "drm/DecryptDocument.h"
#include "ui/RequestToken.h"

class TStringList;

// Largest data block read. Two paths of the longest Windows length fit with
// room to spare; anything larger is refused before a byte is read.
inline constexpr DWORD MaxPayloadBytes = 1024 * 1024;

// Longest path Windows takes, in UTF-16 code units, "\\?\" prefix included.
inline constexpr size_t MaxPathUnits = 32767;

// A block above MaxPayloadBytes, or a path above MaxPathUnits: no request
// that names a file, and neither is ever written to the log.
class EPayloadTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether a payload is all that DecryptWhyRequestKind takes. DecryptRequestKind
// reads every shape, missing and mistyped paths as empty text.
enum class TRequestShape { Complete, Empty, NotUtf16, NotObject, NoPaths };

struct TDecryptRequest {
    std::wstring EncPath;
    std::wstring DecPath;
    std::optional<std::wstring> Token;  // none: no "Token" member
    TRequestShape Shape = TRequestShape::Complete;
};

// The payload text: at most cbData / 2 code units (an odd last byte is not
// read), ending before the first NUL. Raises EPayloadTooLarge above the bound.
[[nodiscard]] std::wstring PayloadText(const void* lpData, DWORD cbData);
// Raises EJsonParseError for text that does not parse, EPayloadTooLarge for
// a path longer than MaxPathUnits; empty text and values that are no object
// give empty paths.
[[nodiscard]] TDecryptRequest ParseDecryptRequest(std::wstring_view payload);
// False for text holding a surrogate that is not half of a pair: such text
// is no UTF-16, and the reader would put U+FFFD in its place.
[[nodiscard]] bool IsUtf16Text(std::wstring_view text);
// The line of a payload that DecryptWhyRequestKind cannot read; empty for Complete.
[[nodiscard]] std::wstring ShapeLine(TRequestShape shape);

// What both decrypt kinds do before any file is looked at: the payload read
// and parsed, its shape tested (every shape but Complete refused by
// DecryptWhyRequestKind, NotUtf16 by both), then its token,
// each refusal's line written. The answer that ends the request there, or
// none when request goes on to the decryption. Exceptions pass to the caller.
[[nodiscard]] std::optional<LRESULT> ScreenRequest(const COPYDATASTRUCT& cds, const TRequestToken& token,
                                                   bool bSaysWhy, TDecryptRequest& request);

// Steps after the kind test: read, parse, check the token, decrypt; returns
// the answer and writes each failure's line. Exceptions pass to the caller's
// frame. DecryptRequestKind, which reads every other shape as it always did,
// refuses text that is no UTF-16 as DecryptWhyRequestKind does: read, its
// paths would name the files of the substitute character.
[[nodiscard]] LRESULT ServeDecryptRequest(const COPYDATASTRUCT& cds, const std::wstring& sFsDir,
                                          const TRequestToken& token, TStringList& InfoList,
                                          const TNameRules& names = TNameRules{});
// DecryptWhyRequestKind: the payload's shape before the token, so that a
// sender without the token learns nothing about files.
[[nodiscard]] LRESULT ServeDecryptWhyRequest(const COPYDATASTRUCT& cds, const std::wstring& sFsDir,
                                             const TRequestToken& token, TStringList& InfoList,
                                             const TNameRules& names = TNameRules{});
// The decryption of one request: source-file test, outcome line on failure
// (after the line of its staged names, if it had any); returns
// DecryptRequestKind's answer.
[[nodiscard]] LRESULT DecryptRequest(const std::wstring& sSource, const std::wstring& sTarget,
                                     const std::wstring& sFsDir, TStringList& InfoList,
                                     const TPackagerCalls& calls = TPackagerCalls{},
                                     const TNameRules& names = TNameRules{});
// The same, with DecryptWhyRequestKind's answer.
[[nodiscard]] LRESULT DecryptWhyRequest(const std::wstring& sSource, const std::wstring& sTarget,
                                        const std::wstring& sFsDir, TStringList& InfoList,
                                        const TPackagerCalls& calls = TPackagerCalls{},
                                        const TNameRules& names = TNameRules{});
