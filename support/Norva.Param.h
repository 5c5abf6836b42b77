// The command-line reader. Arguments are read again from the process
// command line for each lookup; only their count is fixed at construction.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Norva.Obj.h"

// The arguments after the program name, split as the platform's start-up
// code splits them: backslashes mean nothing, quotes group and vanish, and
// counting stops at the first argument that comes out empty.
[[nodiscard]] std::vector<std::wstring> SplitCommandLine(std::wstring_view cmdLine);
// Position (1-based) of the first argument equal to the switch with only
// a-z folded, or -1.
[[nodiscard]] int FindParamIndex(const std::vector<std::wstring>& args, std::wstring_view sParam);

class TNvParam : public TNvObject {
public:
    using TCommandLineSource = std::function<std::wstring()>;

    TNvParam();
    // For tests: the command line comes from source instead of the process.
    explicit TNvParam(TCommandLineSource source);

    [[nodiscard]] int Count() const { return nParamCnt; }
    [[nodiscard]] const std::wstring& ModulePath() const { return sModulePath; }
    [[nodiscard]] const std::wstring& ModuleName() const { return sModuleName; }
    [[nodiscard]] bool ExistsParam(std::wstring_view sParam) const;
    [[nodiscard]] std::wstring GetParamValue(std::wstring_view sParam) const;

private:
    [[nodiscard]] std::vector<std::wstring> Args() const;

    TCommandLineSource source;
    int nParamCnt = 0;
    std::wstring sModulePath;
    std::wstring sModuleName;
};
