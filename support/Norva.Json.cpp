#include "support/Norva.Json.h"

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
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

bool ReadOpenFile(HANDLE file, std::uint64_t size, std::string& bytes) {
    if (size > MaxJsonFileBytes) return false;
    bytes.resize(static_cast<size_t>(size));
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
        return false;
    bytes.resize(read);
    return true;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    // Others may read meanwhile but not write; a writer holding the file makes the open fail.
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    return file && ::GetFileSizeEx(file.get(), &size) && size.QuadPart >= 0 &&
           ReadOpenFile(file.get(), static_cast<std::uint64_t>(size.QuadPart), bytes);
}

// Marks the open file for deletion: it goes when its last handle closes.
bool DeleteOpenFile(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

std::string DecodeToUtf8(std::string bytes, UINT codePage) {
    if (codePage == CP_UTF8) {
        if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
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

bool LoadJsonObjFromFile(TJsonValue& value, const std::wstring& path, UINT codePage) {
    if (!FileExists(path)) return false;
    std::string bytes;
    try {
        if (!ReadWholeFile(path, bytes)) return false;
        value = TryParseJson(DecodeToUtf8(std::move(bytes), codePage));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

TTakeFile TakeJsonObjFromFile(TJsonValue& value, const std::wstring& path, unsigned long& error) {
    error = ERROR_SUCCESS;
    // One handle for the read and the deletion: no other file can take the
    // name between them. Others may read meanwhile, but neither write nor
    // delete. A link is opened as itself, never followed: what it leads to
    // is neither read nor deleted.
    unique_hfile file(::CreateFileW(path.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? TTakeFile::Missing
                                                                               : TTakeFile::NotTaken;
    }
    try {
        FILE_ATTRIBUTE_TAG_INFO info;
        LARGE_INTEGER size;
        std::string bytes;
        if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info) ||
            !::GetFileSizeEx(file.get(), &size)) {
            error = ::GetLastError();
            return TTakeFile::NotTaken;
        }
        if (info.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
            error = info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY ? ERROR_DIRECTORY : ErrorReparsePoint;
            return TTakeFile::NotTaken;
        }
        const auto bytesInFile = static_cast<std::uint64_t>(size.QuadPart);
        if (!ReadOpenFile(file.get(), bytesInFile, bytes)) {
            error = bytesInFile > MaxJsonFileBytes ? ERROR_FILE_TOO_LARGE : ::GetLastError();
            return TTakeFile::NotTaken;
        }
        if (!DeleteOpenFile(file.get())) {
            error = ::GetLastError();
            return TTakeFile::NotTaken;
        }
        value = TryParseJson(DecodeToUtf8(std::move(bytes), CP_UTF8));
    } catch (const std::exception&) {
        error = ERROR_INVALID_DATA;
        return TTakeFile::NotTaken;
    }
    return TTakeFile::Taken;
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
