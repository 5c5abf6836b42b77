#include "ui/RequestToken.h"

bool SameSecret(std::wstring_view given, std::wstring_view expected) {
    const size_t n = given.size() > expected.size() ? given.size() : expected.size();
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < n; ++i) {
        const wchar_t a = i < given.size() ? given[i] : 0;
        const wchar_t b = i < expected.size() ? expected[i] : 0;
        diff |= static_cast<unsigned>(a ^ b);
    }
    return diff == 0;
}
