// What the fuzz targets share: a broken rule ends the process as a crash,
// which libFuzzer records with the input that broke it, and the ways an
// input's bytes become the texts a decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] inline void FuzzFailed(const char* rule, const char* file, int line) {
    std::fprintf(stderr, "fuzz: rule broken: %s (%s:%d)\n", rule, file, line);
    std::fflush(stderr);
    std::abort();
}
#define FUZZ_CHECK(rule) ((rule) ? (void)0 : FuzzFailed(#rule, __FILE__, __LINE__))

// The bytes as they arrive.
inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The bytes as UTF-16 LE code units, the form of every Windows text; an odd
// last byte is dropped.
inline std::wstring Units(std::string_view bytes) {
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return text;
}

// The text cut at every separator: several inputs from one.
template <class Text>
std::vector<Text> Parts(const Text& text, typename Text::value_type separator) {
    std::vector<Text> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == Text::npos ? Text::npos : end - start));
        if (end == Text::npos) return parts;
        start = end + 1;
    }
}
