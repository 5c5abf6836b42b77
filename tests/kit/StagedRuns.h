// Runs with staged names, with the library replaced by TAnsiPackager: names
// no ANSI code page holds, the folders of one run, its new log lines and the
// staging folders left in a folder. Each caller's tests of such runs take it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drm/DecryptDocument.h"
#include "drm/LibraryText.h"
#include "support/Norva.Trace.h"
#include "tests/kit/DecryptCallers.h"
#include "tests/kit/FakePackager.h"
#include "tests/kit/TempFolder.h"

// Names no ANSI code page holds exactly: an emoji (a surrogate pair),
// Hangul decomposed into conjoining jamo as a Mac writes it, and a Hanja of
// CJK extension A, which code page 949 lacks.
inline const std::wstring Emoji = L"\xD83D\xDE00";
inline const std::wstring NfdHangul = L"\x1112\x1161\x11AB\x1100\x1173\x11AF";
inline const std::wstring RareHanja = L"\x3400";

// Staging on, short names off: every such name is staged.
inline const TNameRules NoShortNames{false, true, {}};

// Names in a folder that begin as staging folders do.
[[nodiscard]] std::vector<std::wstring> Staged(const std::wstring& folder);

// lib's calls with an extract that leaves half a file at the destination it
// is handed and then faults, as a library that faults midway may.
[[nodiscard]] TPackagerCalls FaultingExtract(TAnsiPackager& lib);

class TStagedRunTest : public TLoggedRunTest {
protected:
    // A run from in\<name>.fsd (made, "protected") to out\<name>.txt (out made).
    struct TRun {
        std::wstring src, dst;
    };
    [[nodiscard]] TRun MakeRun(const std::wstring& name) const;

    // The lines the log gained since the last call, without the timestamps.
    [[nodiscard]] std::vector<std::wstring> NewLines();

    // The line that names a failed staged run's paths, checked piece by
    // piece: the staged names hold the process id and a serial.
    void ExpectStagedLine(const std::wstring& line, const std::wstring& src, const std::wstring& dst,
                          bool bSourceStaged) const;

    const std::wstring in = dir / L"in\\";
    const std::wstring out = dir / L"out\\";
    size_t seen = 0;
};
