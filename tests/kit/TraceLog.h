// Dvardek's trace log read back by a test: UTF-8, each line a 22-character
// timestamp, the message and CR LF.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The message part of each line of a log file, its timestamp checked and
// cut off; a byte-order mark or a last line without CR LF is a test failure.
// No file: no lines.
[[nodiscard]] std::vector<std::wstring> ReadLogLines(const std::wstring& path);
// The message part of debugger output lines (timestamp and CR LF cut off).
[[nodiscard]] std::vector<std::wstring> DebugMessages(const std::vector<std::wstring>& raw);
// The whole lines (each ended by CR LF) of a log still being written, as written.
[[nodiscard]] std::vector<std::wstring> ReadRawLogLines(const std::wstring& path);

// Reads what a log file gained since the last call: the complete lines
// appended (each ends in CR LF), as written or as messages.
class TLogTail {
public:
    explicit TLogTail(std::wstring path);
    std::vector<std::wstring> NewLines();
    // The same lines' messages, each timestamp checked and cut off.
    std::vector<std::wstring> NewMessages();

private:
    std::wstring sPath;
    ULONGLONG nOffset;
};
