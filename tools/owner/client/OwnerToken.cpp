// The request token: made fresh for each resident start, so a token that
// leaks is worth nothing to the next run.
#include "tools/owner/client/OwnerToken.h"

#include <windows.h>

#include <bcrypt.h>

#include <system_error>

namespace owner {

std::wstring MakeRequestToken() {
    unsigned char random[16];
    const NTSTATUS status = ::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
    constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring token;
    for (const unsigned char byte : random) {
        token += digits[byte >> 4];
        token += digits[byte & 0x0F];
    }
    return token;
}

}  // namespace owner
