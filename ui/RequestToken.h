// The request token. The request window's class and text are fixed, so any
// process on the desktop can find it and send it requests. An owner that
// writes "RequestToken" in the parameter file of a resident start makes every
// request carry the same text as "Token"; only the owner knows it. The token
// is a secret: it is compared in constant time and never written anywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The token every request must carry; none: requests need no token.
using TRequestToken = std::optional<std::wstring>;

enum class TTokenCheck { Accepted, Missing, Wrong };

// Equal texts, compared without an early exit so the time taken tells
// nothing about how much of a guess was right. The access code of
// command-line decryption is compared the same way.
[[nodiscard]] bool SameSecret(std::wstring_view given, std::wstring_view expected);

// given: the request's "Token", none when it has no such member.
[[nodiscard]] inline TTokenCheck CheckRequestToken(const TRequestToken& required,
                                                   const std::optional<std::wstring>& given) {
    if (!required) return TTokenCheck::Accepted;
    if (!given) return TTokenCheck::Missing;
    return SameSecret(*given, *required) ? TTokenCheck::Accepted : TTokenCheck::Wrong;
}
