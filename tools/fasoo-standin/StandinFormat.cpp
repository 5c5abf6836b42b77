#include "StandinFormat.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace standin {

namespace {

struct TFaultName {
    TFault fault;
    std::string_view name;
};

constexpr std::array<TFaultName, 12> kFaultNames{{
    {TFault::None, "none"},
    {TFault::AvType, "av-type"},
    {TFault::AvHeader, "av-header"},
    {TFault::AvExtract, "av-extract"},
    {TFault::DivExtract, "div-extract"},
    {TFault::NullHeader, "null-header"},
    {TFault::HandledAv, "handled-av"},
    {TFault::HandledProbe, "handled-probe"},
    {TFault::AvUnwind, "av-unwind"},
    {TFault::HangExtract, "hang-extract"},
    {TFault::ExitExtract, "exit-extract"},
    {TFault::PumpExtract, "pump-extract"},
}};

// Takes "<prefix><value>" off the front of rest, up to its "\n".
// nullopt: not that line; an empty value is a value.
std::optional<std::string_view> TakeLine(std::string_view& rest, std::string_view prefix, bool& complete) {
    complete = true;
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
        complete = false;
        // Without its end the line may still turn out right: only a wrong
        // start settles it now.
        const std::size_t n = std::min(rest.size(), prefix.size());
        if (rest.substr(0, n) != prefix.substr(0, n)) return std::nullopt;
        return std::string_view{};
    }
    std::string_view line = rest.substr(0, end);
    if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
    rest.remove_prefix(end + 1);
    return line.substr(prefix.size());
}

std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.empty()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || ptr != last) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TFault> ParseFault(std::string_view name) {
    for (const auto& f : kFaultNames)
        if (f.name == name) return f.fault;
    return std::nullopt;
}

std::string_view FaultName(TFault fault) {
    for (const auto& f : kFaultNames)
        if (f.fault == fault) return f.name;
    return "none";
}

THeadResult ParseHead(std::string_view bytes) {
    THeadResult result;
    std::string_view rest = bytes;
    bool complete = true;
    const auto notDocument = [] { return THeadResult{}; };
    const auto needMore = [&] {
        if (bytes.size() >= kMaxHeadBytes) return notDocument();
        THeadResult r;
        r.status = THeadStatus::NeedMore;
        return r;
    };

    const std::string magic = std::string(kMagic) + "\n";
    if (rest.substr(0, magic.size()) != magic) {
        return magic.substr(0, rest.size()) == rest ? needMore() : notDocument();
    }
    rest.remove_prefix(magic.size());

    auto type = TakeLine(rest, "type=", complete);
    if (!type) return notDocument();
    if (!complete) return needMore();
    auto typeValue = ParseInt(*type);
    if (!typeValue) return notDocument();

    auto key = TakeLine(rest, "key=", complete);
    if (!key) return notDocument();
    if (!complete) return needMore();

    auto faultText = TakeLine(rest, "fault=", complete);
    if (!faultText) return notDocument();
    if (!complete) return needMore();
    auto fault = ParseFault(*faultText);
    if (!fault) return notDocument();

    auto header = TakeLine(rest, "header=", complete);
    if (!header) return notDocument();
    if (!complete) return needMore();
    // The header comes back as a C string: a NUL inside would cut it short.
    if (header->find('\0') != std::string_view::npos || key->find('\0') != std::string_view::npos)
        return notDocument();

    if (bytes.size() - rest.size() > kMaxHeadBytes) return notDocument();

    result.status = THeadStatus::Document;
    result.head.type = *typeValue;
    result.head.key = std::string(*key);
    result.head.fault = *fault;
    result.head.header = std::string(*header);
    result.head.bodyOffset = bytes.size() - rest.size();
    return result;
}

bool CanWriteHead(std::string_view key, std::string_view header) {
    for (std::string_view text : {key, header})
        if (text.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) return false;
    return true;
}

std::string MakeHead(int type, std::string_view key, TFault fault, std::string_view header) {
    std::string head;
    head.append(kMagic).append("\n");
    head.append("type=").append(std::to_string(type)).append("\n");
    head.append("key=").append(key).append("\n");
    head.append("fault=").append(FaultName(fault)).append("\n");
    head.append("header=").append(header).append("\n");
    return head;
}

std::string DefaultHeader(int type, std::string_view key, int fields) {
    std::string header;
    for (int i = 0; i < fields; ++i) {
        if (i > 0) header += ';';
        if (i == 0)
            header += "FSD";
        else if (i == 1)
            header += std::to_string(type);
        else if (i == kKeyField)
            header += key;
        else
            header.append(1, 'f').append(std::to_string(i));
    }
    return header;
}

void XorBody(char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) ^ kBodyXor);
}

}  // namespace standin
