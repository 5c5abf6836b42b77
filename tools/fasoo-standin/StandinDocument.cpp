#include "StandinDocument.h"

#include <windows.h>

#include <cerrno>
#include <climits>
#include <cwchar>

#include "StandinHandle.h"

namespace standin {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<int> ToInt(const std::wstring& text) {
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L'\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
    DWORD put = 0;
    return size == 0 || (::WriteFile(file, data, static_cast<DWORD>(size), &put, nullptr) && put == size);
}

void Say(std::wstring* complaint, const std::wstring& text) {
    if (complaint) *complaint = text;
}

// Opens the output, writes the head and takes the body; a document that
// fails after its file was made is deleted, one never opened is left alone.
class TDocumentFile {
public:
    TDocumentFile(const std::wstring& path, std::wstring* complaint) : path_(path), complaint_(complaint) {}

    bool Open(const std::string& head) {
        file_.reset(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
        if (!file_) {
            Say(complaint_, L"cannot write " + path_);
            return false;
        }
        return Append(head.data(), head.size());
    }
    bool AppendBody(char* data, std::size_t size) {
        XorBody(data, size);
        return Append(data, size);
    }
    TWriteDocument Fail(TWriteDocument result) {
        if (file_) {
            file_.reset();
            ::DeleteFileW(path_.c_str());
        }
        return result;
    }

private:
    bool Append(const char* data, std::size_t size) {
        if (WriteAll(file_.get(), data, size)) return true;
        Say(complaint_, L"cannot write " + path_);
        return false;
    }

    std::wstring path_;
    std::wstring* complaint_;
    TFileHandle file_;
};

}  // namespace

std::wstring ParseDocumentOptions(const std::vector<std::wstring>& args, TDocumentOptions& options,
                                  std::vector<std::wstring>* positional) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.rfind(L"--", 0) != 0) {
            if (!positional) return L"unexpected argument " + arg;
            positional->push_back(arg);
            continue;
        }
        if (i + 1 >= args.size()) return L"option " + arg + L" needs a value";
        const std::wstring& value = args[++i];
        if (arg == L"--type") {
            const auto n = ToInt(value);
            if (!n) return L"--type needs a 32-bit integer";
            options.type = *n;
        } else if (arg == L"--key") {
            options.key = value;
        } else if (arg == L"--fault") {
            const auto f = ParseFault(ToAnsi(value));
            if (!f) return L"unknown fault " + value;
            options.fault = *f;
        } else if (arg == L"--header") {
            options.header = value;
        } else if (arg == L"--fields") {
            const auto n = ToInt(value);
            if (!n || *n < 1) return L"--fields needs an integer of at least 1";
            options.fields = *n;
        } else {
            return L"unknown option " + arg;
        }
    }
    if (options.header && options.fields) return L"--header and --fields exclude each other";
    return {};
}

std::optional<std::string> DocumentHead(const TDocumentOptions& options, std::wstring& complaint) {
    const std::string key = ToAnsi(options.key);
    const std::string header =
        options.header ? ToAnsi(*options.header) : DefaultHeader(options.type, key, options.fields.value_or(kDefaultFields));
    if (!CanWriteHead(key, header)) {
        complaint = L"key and header must not hold a line break";
        return std::nullopt;
    }
    std::string head = MakeHead(options.type, key, options.fault, header);
    if (head.size() > kMaxHeadBytes) {
        complaint = L"key and header are too long for a document head";
        return std::nullopt;
    }
    return head;
}

namespace {

// The head the options give, or nothing with the complaint said.
std::optional<std::string> HeadOrSay(const TDocumentOptions& options, std::wstring* complaint) {
    std::wstring why;
    std::optional<std::string> head = DocumentHead(options, why);
    if (!head) Say(complaint, why);
    return head;
}

}  // namespace

TWriteDocument WriteDocument(const std::wstring& path, std::string_view plain, const TDocumentOptions& options,
                             std::wstring* complaint) {
    const std::optional<std::string> head = HeadOrSay(options, complaint);
    if (!head) return TWriteDocument::BadOptions;
    TDocumentFile out(path, complaint);
    if (!out.Open(*head)) return out.Fail(TWriteDocument::OutputFailed);
    std::string chunk;
    for (std::size_t at = 0; at < plain.size(); at += kChunk) {
        chunk.assign(plain.substr(at, kChunk));
        if (!out.AppendBody(chunk.data(), chunk.size())) return out.Fail(TWriteDocument::OutputFailed);
    }
    return TWriteDocument::Written;
}

TWriteDocument PackFile(const std::wstring& input, const std::wstring& output, const TDocumentOptions& options,
                        std::wstring* complaint) {
    const std::optional<std::string> head = HeadOrSay(options, complaint);
    if (!head) return TWriteDocument::BadOptions;
    // The input is opened first and shared for reading only, so an output
    // that names the input cannot be opened and the input stays whole.
    TFileHandle in(::CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) {
        Say(complaint, L"cannot read " + input);
        return TWriteDocument::InputFailed;
    }
    TDocumentFile out(output, complaint);
    if (!out.Open(*head)) return out.Fail(TWriteDocument::OutputFailed);
    std::string chunk(kChunk, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            Say(complaint, L"cannot read " + input);
            return out.Fail(TWriteDocument::InputFailed);
        }
        if (got == 0) return TWriteDocument::Written;
        if (!out.AppendBody(chunk.data(), got)) return out.Fail(TWriteDocument::OutputFailed);
    }
}

}  // namespace standin
