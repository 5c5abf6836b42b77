// fsdpack: makes a stand-in protected document from a plain file, so tests
// and integrators can produce documents without the vendor's tools.
//   fsdpack <plain-in> <protected-out> [--type N] [--key CPID] [--fault NAME]
//           [--header TEXT] [--fields N]
// Key and header are stored in the default ANSI code page, the text the
// library compares and returns.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "StandinDocument.h"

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

void Say(const std::wstring& text, FILE* to = stderr) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string utf8(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), to);
}

int Fail(const std::wstring& text, int code) {
    Say(L"fsdpack: " + text + L"\n");
    if (code == kExitUsage) Say(kUsage);
    return code;
}

bool AsksForHelp(const std::wstring& arg) {
    return arg == L"--help" || arg == L"-h" || arg == L"/?" || arg == L"-?";
}

int Pack(const std::vector<std::wstring>& args) {
    // Asked for, the usage is an answer, not a complaint: to standard output, exit 0.
    if (!args.empty() && AsksForHelp(args[0])) {
        Say(kUsage, stdout);
        return kExitOk;
    }
    TDocumentOptions options;
    std::vector<std::wstring> positional;
    std::wstring complaint = ParseDocumentOptions(args, options, &positional);
    if (complaint.empty() && positional.size() != 2) complaint = L"give one plain input and one protected output";
    if (!complaint.empty()) return Fail(complaint, kExitUsage);
    switch (PackFile(positional[0], positional[1], options, &complaint)) {
        case TWriteDocument::Written: return kExitOk;
        case TWriteDocument::BadOptions: return Fail(complaint, kExitUsage);
        case TWriteDocument::InputFailed:
        case TWriteDocument::OutputFailed: break;
    }
    return Fail(complaint, kExitFailed);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    try {
        return Pack(std::vector<std::wstring>(argv + 1, argv + argc));
    } catch (const std::exception&) {
        return Fail(L"out of memory", kExitFailed);
    }
}
