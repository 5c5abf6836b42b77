// The formatter behind the formatted trace lines. A directive that does not
// fit its argument raises instead of printing garbage, because a log line
// built from the wrong value is worse than a caller that learns of its bug.
#include "support/Norva.Format.h"

#include <cstdint>
#include <string>

#include <windows.h>

namespace {

// Local, so that the formatter stands on its own below the other support units.
std::string Utf8(std::wstring_view s) {
    if (s.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

struct TDirective {
    bool bLeft = false;
    bool bZero = false;
    size_t nWidth = 0;
    bool bHasPrecision = false;
    size_t nPrecision = 0;
    wchar_t cType = 0;
};

[[noreturn]] void Fail(std::wstring_view sFormat, const std::wstring& detail) {
    std::wstring msg = L"Format \"";
    msg.append(sFormat);
    msg += L"\": ";
    msg += detail;
    throw EConvertError(Utf8(msg));
}

std::wstring Ordinal(size_t index) { return L"argument " + std::to_wstring(index + 1); }

void Pad(std::wstring& out, std::wstring_view body, const TDirective& d, bool bNumeric) {
    if (body.size() >= d.nWidth) {
        out.append(body);
        return;
    }
    const size_t fill = d.nWidth - body.size();
    if (d.bLeft) {
        out.append(body);
        out.append(fill, L' ');
    } else if (d.bZero && bNumeric) {
        // Zeros go after the sign so "-0042" reads as a number.
        size_t sign = (!body.empty() && body[0] == L'-') ? 1 : 0;
        out.append(body.substr(0, sign));
        out.append(fill, L'0');
        out.append(body.substr(sign));
    } else {
        out.append(fill, L' ');
        out.append(body);
    }
}

std::wstring Digits(std::uint64_t v, unsigned base, bool bUpper) {
    const wchar_t* set = bUpper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    std::wstring s;
    do {
        s.insert(s.begin(), set[v % base]);
        v /= base;
    } while (v != 0);
    return s;
}

std::wstring Number(std::int64_t v, const TDirective& d) {
    const bool bNeg = v < 0;
    // Magnitude through unsigned arithmetic: -INT64_MIN overflows int64.
    std::uint64_t mag = bNeg ? (0 - static_cast<std::uint64_t>(v)) : static_cast<std::uint64_t>(v);
    const bool bHex = d.cType == L'x' || d.cType == L'X';
    std::wstring digits = Digits(mag, bHex ? 16 : 10, d.cType == L'X');
    if (d.bHasPrecision && digits.size() < d.nPrecision) digits.insert(0, d.nPrecision - digits.size(), L'0');
    return bNeg ? L"-" + digits : digits;
}

}  // namespace

std::wstring Format(std::wstring_view sFormat, TFormatArgs Args) {
    std::wstring out;
    out.reserve(sFormat.size() + 32);
    const TFormatArg* arg = Args.begin();
    size_t argIndex = 0;
    size_t i = 0;
    while (i < sFormat.size()) {
        const wchar_t c = sFormat[i];
        if (c != L'%') {
            out += c;
            ++i;
            continue;
        }
        const size_t start = i++;
        if (i < sFormat.size() && sFormat[i] == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        TDirective d;
        for (; i < sFormat.size() && (sFormat[i] == L'-' || sFormat[i] == L'0'); ++i) {
            (sFormat[i] == L'-' ? d.bLeft : d.bZero) = true;
        }
        for (; i < sFormat.size() && sFormat[i] >= L'0' && sFormat[i] <= L'9'; ++i) {
            d.nWidth = d.nWidth * 10 + static_cast<size_t>(sFormat[i] - L'0');
            if (d.nWidth > 4096) Fail(sFormat, L"width too large at position " + std::to_wstring(start + 1));
        }
        if (i < sFormat.size() && sFormat[i] == L'.') {
            d.bHasPrecision = true;
            for (++i; i < sFormat.size() && sFormat[i] >= L'0' && sFormat[i] <= L'9'; ++i) {
                d.nPrecision = d.nPrecision * 10 + static_cast<size_t>(sFormat[i] - L'0');
                if (d.nPrecision > 4096) Fail(sFormat, L"precision too large at position " + std::to_wstring(start + 1));
            }
        }
        if (i >= sFormat.size()) Fail(sFormat, L"unfinished directive at position " + std::to_wstring(start + 1));
        d.cType = sFormat[i++];
        const std::wstring directive(sFormat.substr(start, i - start));
        const bool bText = d.cType == L's' || d.cType == L'S';
        const bool bInt = d.cType == L'd' || d.cType == L'D' || d.cType == L'u' || d.cType == L'U' ||
                          d.cType == L'x' || d.cType == L'X';
        if (!bText && !bInt) Fail(sFormat, L"unknown directive " + directive + L" at position " + std::to_wstring(start + 1));
        if (argIndex >= Args.size()) {
            Fail(sFormat, L"directive " + directive + L" has no argument (" + std::to_wstring(Args.size()) +
                              L" given)");
        }
        const TFormatArg& a = arg[argIndex];
        if (bText) {
            if (!a.IsText()) Fail(sFormat, L"directive " + directive + L" expects text, " + Ordinal(argIndex) + L" is an integer");
            std::wstring_view s = a.Text();
            if (d.bHasPrecision && s.size() > d.nPrecision) s = s.substr(0, d.nPrecision);
            Pad(out, s, d, false);
        } else {
            if (a.IsText()) Fail(sFormat, L"directive " + directive + L" expects an integer, " + Ordinal(argIndex) + L" is text");
            const bool bSigned = d.cType == L'd' || d.cType == L'D';
            if (!bSigned && a.Int() < 0) {
                Fail(sFormat, L"directive " + directive + L" expects a value of 0 or more, " + Ordinal(argIndex) +
                                  L" is " + std::to_wstring(a.Int()));
            }
            Pad(out, Number(a.Int(), d), d, true);
        }
        ++argIndex;
    }
    // Values beyond the last directive are ignored, as the platform's
    // formatter does: a shorter text is not a fault of the caller's values.
    return out;
}
