#include "tests/kit/TraceLog.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string_view>

#include "support/Norva.Handle.h"
#include "support/Norva.Strings.h"
#include "tests/kit/Files.h"

namespace {

constexpr size_t TimestampLength = 22;

// "[yyyy-mm-dd hh:nn:ss] "
bool IsTimestamp(std::wstring_view s) {
    if (s.size() < TimestampLength) return false;
    constexpr std::wstring_view shape = L"[0000-00-00 00:00:00] ";
    for (size_t i = 0; i < TimestampLength; ++i) {
        if (shape[i] == L'0' ? !std::iswdigit(s[i]) : s[i] != shape[i]) return false;
    }
    return true;
}

std::wstring CutTimestamp(const std::wstring& line) {
    EXPECT_TRUE(IsTimestamp(line)) << "line without its timestamp: " << WideToUtf8(line);
    return IsTimestamp(line) ? line.substr(TimestampLength) : line;
}

// The CR LF-ended lines of bytes, decoded; how far they reach.
size_t WholeLines(std::string_view bytes, std::vector<std::wstring>& lines) {
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string_view::npos; start = end + 2)
        lines.push_back(Utf8ToWide(bytes.substr(start, end - start)));
    return start;
}

}  // namespace

std::vector<std::wstring> ReadLogLines(const std::wstring& path) {
    std::vector<std::wstring> lines;
    const std::string bytes = ReadBytes(path);
    if (bytes == "<missing>") return lines;
    EXPECT_FALSE(bytes.starts_with("\xEF\xBB\xBF")) << "the log starts with a byte-order mark";
    const std::wstring text = Utf8ToWide(bytes);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        EXPECT_NE(end, std::wstring::npos) << "the log's last line has no CR LF";
        if (end == std::wstring::npos) break;
        lines.push_back(CutTimestamp(text.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

std::vector<std::wstring> DebugMessages(const std::vector<std::wstring>& raw) {
    std::vector<std::wstring> lines;
    for (std::wstring line : raw) {
        if (line.ends_with(L"\r\n")) line.resize(line.size() - 2);
        lines.push_back(CutTimestamp(line));
    }
    return lines;
}

std::vector<std::wstring> ReadRawLogLines(const std::wstring& path) {
    std::vector<std::wstring> lines;
    const std::string bytes = ReadBytes(path);
    if (bytes != "<missing>") WholeLines(bytes, lines);
    return lines;
}

TLogTail::TLogTail(std::wstring path) : sPath(std::move(path)), nOffset(FileSize(sPath)) {}

std::vector<std::wstring> TLogTail::NewLines() {
    std::vector<std::wstring> lines;
    const ULONGLONG size = FileSize(sPath);
    if (size <= nOffset) return lines;
    unique_hfile file(::CreateFileW(sPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return lines;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(nOffset);
    ::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN);
    std::string bytes(static_cast<size_t>(size - nOffset), '\0');
    DWORD read = 0;
    ::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    // Only whole lines count; a partial last line is read again next time.
    nOffset += WholeLines(bytes, lines);
    return lines;
}

std::vector<std::wstring> TLogTail::NewMessages() {
    std::vector<std::wstring> lines;
    for (const std::wstring& line : NewLines()) lines.push_back(CutTimestamp(line));
    return lines;
}
