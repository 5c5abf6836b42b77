// The process command line, as the owner (or any process that starts the
// program) wrote it, through the reader of its switches. The input is the
// line as UTF-16 LE.
#include "FuzzCheck.h"

#include "support/Norva.Param.h"

namespace {

bool SameAscii(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring line = Units(Bytes(data, size));
    const std::vector<std::wstring> args = SplitCommandLine(line);
    size_t length = 0;
    for (const std::wstring& arg : args) {
        // Quotes group and vanish; counting stops at an empty argument.
        FUZZ_CHECK(!arg.empty() && arg.find(L'"') == std::wstring::npos);
        length += arg.size();
    }
    FUZZ_CHECK(length <= line.size());

    // Each argument quoted on a line of its own splits back to itself.
    std::wstring quoted = L"Dvardek.exe";
    for (const std::wstring& arg : args) quoted += L" \"" + arg + L"\"";
    FUZZ_CHECK(SplitCommandLine(quoted) == args);

    const TNvParam param([&line] { return line; });
    FUZZ_CHECK(param.Count() == static_cast<int>(args.size()));
    if (args.empty()) return 0;
    // A switch is found at its first place, with only a-z folded, and its
    // value is the argument after it.
    const std::wstring& wanted = args.back();
    const int at = FindParamIndex(args, wanted);
    FUZZ_CHECK(at >= 1 && static_cast<size_t>(at) <= args.size() && SameAscii(args[at - 1], wanted));
    for (int i = 1; i < at; ++i) FUZZ_CHECK(!SameAscii(args[i - 1], wanted));
    FUZZ_CHECK(param.ExistsParam(wanted));
    FUZZ_CHECK(param.GetParamValue(wanted) == (static_cast<size_t>(at) < args.size() ? args[at] : std::wstring()));
    return 0;
}
