#include "support/Norva.Json.h"

#include "support/Norva.Strings.h"

namespace {

// The parser's reason without the text it last read, which it quotes; that
// may be a secret of the request (its token), and this message is logged.
std::string WithoutQuotedText(std::string reason) {
    if (const size_t quote = reason.find("; last read:"); quote != std::string::npos) reason.resize(quote);
    return reason;
}

}  // namespace

nlohmann::json ParseJson(std::string_view utf8) {
    // Not strict: the parse stops after the first complete value, which is the
    // lenient reading the owners' texts rely on. (No stream: it would pull the
    // whole iostream library into the executable.)
    nlohmann::json value;
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> sax(value, true);
    try {
        nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &sax, nlohmann::json::input_format_t::json, false);
    } catch (const nlohmann::json::exception& e) {
        // No named local in this handler: with one, the 64-bit build died
        // under a debugger on Wine 8, its destructor run on a null pointer
        // while the new exception left the handler.
        throw EJsonParseError("JSON text does not parse: " + WithoutQuotedText(e.what()));
    }
    return value;
}

nlohmann::json ParseJson(std::wstring_view text) { return ParseJson(WideToUtf8(text)); }

TJsonValue TryParseJson(std::string_view utf8) {
    try {
        return ParseJson(utf8);
    } catch (const EJsonParseError&) {
        return std::nullopt;
    }
}

namespace {

std::string DecodeToUtf8(std::string_view bytes, UINT codePage) {
    if (codePage == CP_UTF8) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
        // A stray byte costs only the value it stands in, not the whole file.
        return ValidUtf8(bytes);
    }
    if (codePage == 1200) {  // UTF-16 LE
        std::wstring text(bytes.size() / 2, L'\0');
        if (!text.empty()) memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
        if (!text.empty() && text.front() == 0xFEFF) text.erase(0, 1);
        return WideToUtf8(text);
    }
    return WideToUtf8(CodePageToWide(bytes, codePage));
}

}  // namespace

TJsonValue ParseJsonBytes(std::string_view bytes, UINT codePage) {
    return TryParseJson(DecodeToUtf8(bytes, codePage));
}

namespace {

const nlohmann::json* Member(const TJsonValue& value, const char* key) {
    if (!value || !value->is_object()) return nullptr;
    const auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
}

}  // namespace

bool JsonHas(const TJsonValue& value, const char* key) { return Member(value, key) != nullptr; }

// A member of another JSON type reads as if it were missing: the owner's
// texts are never rejected for a type, and nothing is guessed from them.
std::wstring JsonString(const TJsonValue& value, const char* key) {
    const auto* m = Member(value, key);
    return m && m->is_string() ? Utf8ToWide(m->get_ref<const std::string&>()) : std::wstring();
}

bool JsonBool(const TJsonValue& value, const char* key) {
    const auto* m = Member(value, key);
    return m && m->is_boolean() && m->get<bool>();
}

std::int64_t JsonInt64(const TJsonValue& value, const char* key) {
    const auto* m = Member(value, key);
    if (!m || !m->is_number_integer()) return 0;
    return m->is_number_unsigned() ? static_cast<std::int64_t>(m->get<std::uint64_t>()) : m->get<std::int64_t>();
}
