// The progress of dvardek-owner tree on its standard output: on a console one
// line rewritten in place; otherwise a plain line every 10 s, without control
// characters, for a log file or a pipe; nothing but the summary when quiet.
// Failed files go to standard error, a line each.
#pragma once

#include "tools/owner/tree/TreeText.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace owner::tree {

// UTF-8 text to a standard handle: through the wide console call on a
// console (whose code page, 949 on a Korean Windows, would garble UTF-8
// bytes), as the bytes themselves to a file or a pipe.
void WriteStandard(DWORD which, const std::string& utf8);

// A line of the tool's own on standard error, before or after the progress.
void ToolError(const std::string& line);

class TProgressOutput {
public:
    explicit TProgressOutput(bool quiet);
    // Called often; writes only as the output allows. last: the run's final
    // line, written to a file or pipe too.
    void Show(const TCounts& counts, std::uint64_t total, bool counted, double seconds, bool last = false);
    // Ends the line in place (on a console), then writes text as a line of its own.
    void Line(const std::string& text);
    // A line for standard error, even when quiet; the line in place is
    // cleared first and written again at the next Show.
    void ErrorLine(const std::string& text);

private:
    void Write(const std::string& utf8);

    bool quiet_;
    HANDLE out_;
    bool console_;
    ULONGLONG lastPlain_;
    size_t shown_ = 0;  // width of the line in place, 0 when none
};

}  // namespace owner::tree
