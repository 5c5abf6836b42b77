#include "tests/kit/Text.h"

#include <cstring>

#include "support/Norva.Strings.h"

std::string Ansi(const std::wstring& text) { return WideToAnsi(text); }

std::string U8(const std::wstring& text) { return WideToUtf8(text); }

std::vector<std::string> U8Lines(const std::vector<std::wstring>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(WideToUtf8(line));
    return out;
}

std::vector<std::byte> Utf16Bytes(const std::wstring& text) {
    std::vector<std::byte> bytes(text.size() * sizeof(wchar_t));
    if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

bool Contains(const std::wstring& text, std::wstring_view part) { return text.find(part) != std::wstring::npos; }

std::string Repeat(std::string_view piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}
