#include "support/Norva.Param.h"

#include <windows.h>

#include "support/Norva.Path.h"
#include "support/Norva.Win32.h"

namespace {

// Folds exactly a-z; every other character keeps its case.
std::wstring UpperAscii(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return out;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> args;
    size_t i = 0;
    for (bool first = true;; first = false) {
        // Blanks and controls, and pairs of quotes that stand before an argument, are skipped.
        for (;;) {
            while (i < line.size() && line[i] >= 1 && line[i] <= L' ') ++i;
            if (i + 1 < line.size() && line[i] == L'"' && line[i + 1] == L'"') {
                i += 2;
                continue;
            }
            break;
        }
        std::wstring arg;
        while (i < line.size() && line[i] > L' ') {
            if (line[i] == L'"') {
                ++i;
                while (i < line.size() && line[i] != L'"') arg += line[i++];
                if (i < line.size()) ++i;  // the closing quote
            } else {
                arg += line[i++];
            }
        }
        if (first) continue;  // the program as typed is not counted, even when empty
        if (arg.empty()) break;  // counting stops at the first empty argument
        args.push_back(std::move(arg));
    }
    return args;
}

int FindParamIndex(const std::vector<std::wstring>& args, std::wstring_view sParam) {
    const std::wstring wanted = UpperAscii(sParam);
    for (size_t i = 0; i < args.size(); ++i) {
        if (UpperAscii(args[i]) == wanted) return static_cast<int>(i) + 1;
    }
    return -1;
}

TNvParam::TNvParam() : TNvParam([] { return std::wstring(::GetCommandLineW()); }) {}

TNvParam::TNvParam(TCommandLineSource src) : source(std::move(src)) {
    nParamCnt = static_cast<int>(SplitCommandLine(source()).size());
    sModulePath = ModuleFileName();
    sModuleName = ExtractFileName(sModulePath);
}

std::vector<std::wstring> TNvParam::Args() const {
    std::vector<std::wstring> args = SplitCommandLine(source());
    // Only the count is fixed at construction; positions beyond it are not read.
    if (args.size() > static_cast<size_t>(nParamCnt)) args.resize(static_cast<size_t>(nParamCnt));
    return args;
}

bool TNvParam::ExistsParam(std::wstring_view sParam) const { return FindParamIndex(Args(), sParam) != -1; }

std::wstring TNvParam::GetParamValue(std::wstring_view sParam) const {
    const std::vector<std::wstring> args = Args();
    const int i = FindParamIndex(args, sParam);
    if (i >= 1 && static_cast<size_t>(i) < args.size()) return args[static_cast<size_t>(i)];
    return {};
}
