// fsdpack: makes a stand-in protected document from a plain file, so tests
// and integrators can produce documents without the vendor's tools.
//   fsdpack <plain-in> <protected-out> [--type N] [--key CPID] [--fault NAME]
//           [--header TEXT] [--fields N]
// Key and header are stored in the default ANSI code page, the text the
// library compares and returns.
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "StandinFormat.h"
#include "StandinHandle.h"

namespace {

using namespace standin;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const wchar_t* kUsage =
    L"usage: fsdpack <plain-in> <protected-out> [--type N] [--key CPID] [--fault NAME] [--header TEXT] [--fields N]\n"
    L"  --type N       type code the library reports (default 26)\n"
    L"  --key CPID     key the extract call requires (default STANDIN-CPID)\n"
    L"  --fault NAME   none | av-type | av-header | av-extract | div-extract | null-header |\n"
    L"                 handled-av | handled-probe | av-unwind |\n"
    L"                 hang-extract | exit-extract | pump-extract\n"
    L"  --header TEXT  header returned verbatim (instead of the default header)\n"
    L"  --fields N     default header with N fields, the key in field 17 (default 18)\n";

void Say(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

int Fail(const std::wstring& text, int code) {
    Say(L"fsdpack: " + text + L"\n");
    if (code == kExitUsage) Say(kUsage);
    return code;
}

std::string ToAnsi(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<int> ToInt(const wchar_t* text) {
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(text, &end, 10);
    if (end == text || *end != L'\0' || errno != 0 || value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

struct TOptions {
    std::wstring input;
    std::wstring output;
    int type = 26;
    std::wstring key = L"STANDIN-CPID";
    TFault fault = TFault::None;
    std::optional<std::wstring> header;
    std::optional<int> fields;
};

// Empty text: the options are good; else the complaint.
std::wstring ParseOptions(int argc, wchar_t** argv, TOptions& o) {
    std::vector<std::wstring> positional;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg.rfind(L"--", 0) != 0) {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) return L"option " + arg + L" needs a value";
        const wchar_t* value = argv[++i];
        if (arg == L"--type") {
            auto n = ToInt(value);
            if (!n) return L"--type needs a 32-bit integer";
            o.type = *n;
        } else if (arg == L"--key") {
            o.key = value;
        } else if (arg == L"--fault") {
            auto f = ParseFault(ToAnsi(value));
            if (!f) return L"unknown fault " + std::wstring(value);
            o.fault = *f;
        } else if (arg == L"--header") {
            o.header = value;
        } else if (arg == L"--fields") {
            auto n = ToInt(value);
            if (!n || *n < 1) return L"--fields needs an integer of at least 1";
            o.fields = *n;
        } else {
            return L"unknown option " + arg;
        }
    }
    if (positional.size() != 2) return L"give one plain input and one protected output";
    if (o.header && o.fields) return L"--header and --fields exclude each other";
    o.input = positional[0];
    o.output = positional[1];
    return {};
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
    DWORD put = 0;
    return ::WriteFile(file, data, static_cast<DWORD>(size), &put, nullptr) && put == size;
}

int Pack(const TOptions& o) {
    const std::string key = ToAnsi(o.key);
    const std::string header = o.header ? ToAnsi(*o.header) : DefaultHeader(o.type, key, o.fields.value_or(kDefaultFields));
    if (!CanWriteHead(key, header)) return Fail(L"key and header must not hold a line break", kExitUsage);
    const std::string head = MakeHead(o.type, key, o.fault, header);
    if (head.size() > kMaxHeadBytes) return Fail(L"key and header are too long for a document head", kExitUsage);

    TFileHandle in(::CreateFileW(o.input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return Fail(L"cannot read " + o.input, kExitFailed);
    TFileHandle out(::CreateFileW(o.output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
    if (!out) return Fail(L"cannot write " + o.output, kExitFailed);

    const auto failed = [&](const std::wstring& text) {
        out.reset();
        ::DeleteFileW(o.output.c_str());
        return Fail(text, kExitFailed);
    };
    if (!WriteAll(out.get(), head.data(), head.size())) return failed(L"cannot write " + o.output);
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            return failed(L"cannot read " + o.input);
        if (got == 0) break;
        XorBody(chunk.data(), got);
        if (!WriteAll(out.get(), chunk.data(), got)) return failed(L"cannot write " + o.output);
    }
    return kExitOk;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        TOptions options;
        const std::wstring complaint = ParseOptions(argc, argv, options);
        if (!complaint.empty()) return Fail(complaint, kExitUsage);
        return Pack(options);
    } catch (const std::exception&) {
        return Fail(L"out of memory", kExitFailed);
    }
}
