// The text of a trace line and the paths of the log files: plain functions
// on strings and dates, so tests reach them without a file or a debugger.
#include <string>

#include "support/Norva.Trace.h"

namespace {

void Two(std::wstring& out, int v) {
    out += static_cast<wchar_t>(L'0' + v / 10 % 10);
    out += static_cast<wchar_t>(L'0' + v % 10);
}

void Four(std::wstring& out, int v) {
    Two(out, v / 100);
    Two(out, v % 100);
}

}  // namespace

namespace TraceText {

std::wstring Timestamp(TDateTime when) {
    const TDateTimeParts p = DecodeDateTime(when);
    std::wstring s;
    s.reserve(22);
    s += L'[';
    Four(s, p.Year);
    s += L'-';
    Two(s, p.Month);
    s += L'-';
    Two(s, p.Day);
    s += L' ';
    Two(s, p.Hour);
    s += L':';
    Two(s, p.Minute);
    s += L':';
    Two(s, p.Second);
    s += L"] ";
    return s;
}

std::wstring LevelMark(int nLevel) {
    if (nLevel == 0) return {};
    return L"[L" + std::to_wstring(nLevel) + L"] ";
}

std::wstring DailyFolder(std::wstring_view sLPath, TDateTime when) {
    const TDateTimeParts p = DecodeDateTime(when);
    std::wstring s(sLPath);
    Four(s, p.Year);
    s += L'\\';
    Two(s, p.Month);
    s += L'\\';
    return s;
}

std::wstring DailyPath(std::wstring_view sLPath, std::wstring_view sFName, TDateTime when) {
    const TDateTimeParts p = DecodeDateTime(when);
    std::wstring s = DailyFolder(sLPath, when);
    Two(s, p.Year % 100);
    s += L'_';
    Two(s, p.Month);
    Two(s, p.Day);
    s += L' ';
    s += sFName;
    return s;
}

void SplitLogPath(std::wstring_view sLogPath, std::wstring& folder, std::wstring& name) {
    const size_t cut = sLogPath.find_last_of(L"\\:");
    folder = cut == std::wstring_view::npos ? std::wstring() : std::wstring(sLogPath.substr(0, cut + 1));
    name = std::wstring(cut == std::wstring_view::npos ? sLogPath : sLogPath.substr(cut + 1));
    const size_t dot = name.rfind(L'.');
    const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
    const bool bLog = ext.size() == 3 && (ext[0] | 0x20) == L'l' && (ext[1] | 0x20) == L'o' && (ext[2] | 0x20) == L'g';
    if (!bLog) {
        if (dot != std::wstring::npos) name.resize(dot);
        name += L".log";
    }
}

std::wstring EscapeControls(std::wstring_view sLog) {
    static constexpr wchar_t hex[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(sLog.size() + 8);
    for (const wchar_t c : sLog) {
        switch (c) {
            case L'\r': out += L"\\r"; break;
            case L'\n': out += L"\\n"; break;
            case L'\t': out += L"\\t"; break;
            default:
                if (c < L' ') {
                    out += L"\\x";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
                break;
        }
    }
    return out;
}

}  // namespace TraceText
