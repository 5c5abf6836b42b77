// The stand-in packager library loaded by hand into the test's own process,
// by its full path, the way the owner program loads the vendor's library;
// and the call log it writes when DVK_STANDIN_LOG names a file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "contract/FasooPackagerExports.h"
#include "support/Norva.Handle.h"

// One library file loaded by its full path; entry points it lacks are null.
struct TStandin : TPackagerExports {
    explicit TStandin(const std::wstring& dll);

    unique_hmodule module;
};

// The lines of a call log, none when there is none.
[[nodiscard]] std::vector<std::string> StandinCalls(const std::wstring& callLog);
// The lines of a call log that the library's unwind handler wrote.
[[nodiscard]] std::size_t UnwindLines(const std::wstring& callLog);
