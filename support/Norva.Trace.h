// The trace log. Callers never hold the object: they write through the class
// operation T, which hands each line to the one live object, ActiveTrace.
// Lines go to the debugger output, two hooks, a console and a UTF-8 file
// (one file, or one per day under year and month folders).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/Norva.DateTime.h"
#include "support/Norva.Format.h"

class TNvTrace;
using TTraceHook = std::function<void(TNvTrace* Sender)>;

class TNvTrace {
public:
    TNvTrace(const std::wstring& sLogDir, const std::wstring& sLogFName, bool bDaliy);
    TNvTrace(const std::wstring& sLogPath, bool bDaliy);
    virtual ~TNvTrace();
    TNvTrace(const TNvTrace&) = delete;
    TNvTrace& operator=(const TNvTrace&) = delete;

    // Daily layout only: deletes logs more than nLeaveDay whole days old and
    // the month and year folders left empty; never leaves sLPath.
    void DeleteOldLogs(int nLeaveDay);

    // Never raises and never interrupts the caller's flow. Every sink gets
    // the message as one line (TraceText::EscapeControls).
    static void T(std::wstring_view sLog, int nLevel) noexcept;
    // Raises EConvertError when the format does not fit Args; nothing is written then.
    static void T(std::wstring_view sFormat, TFormatArgs Args, int nLevel);
    static bool SetAllocConsole(bool bVal);

    void OnBeforeLog(TTraceHook hook) { evBeforeLog = std::move(hook); }
    void OnAfterLog(TTraceHook hook) { evAfterLog = std::move(hook); }
    void LoadHead(std::wstring head) { sLogHead = std::move(head); }
    [[nodiscard]] bool IsAllocConsole() const { return bAllocConsole; }
    [[nodiscard]] int Level() const { return nLevel; }
    void Level(int value) { nLevel = value; }

    [[nodiscard]] bool WritesFile() const { return bWFile; }
    [[nodiscard]] const std::wstring& FileName() const { return sFName; }
    [[nodiscard]] const std::wstring& LogFolder() const { return sLPath; }

private:
    void Init(const std::wstring& sLogDir, const std::wstring& sLogFName, bool bDaliy);
    void Write(std::wstring_view sLog, int nLevel, TDateTime now);
    bool PurgeLogFolder(const std::wstring& folder, int nLeaveDay, TDateTime now);

    std::wstring sFName;
    std::wstring sLPath;
    std::wstring sLogHead;
    bool bWFile = false;
    bool bDaliy = false;
    bool bAllocConsole = false;
    TTraceHook evBeforeLog;
    TTraceHook evAfterLog;
    int nLevel = 0;
};

extern TNvTrace* ActiveTrace;
// Re-entrant on one thread; exists from before start-up until after it (null
// outside that span, when lines are written without it).
extern CRITICAL_SECTION* TraceLock;

// Appends data and CR LF to the file in one write, creating the file when it
// is missing; the file is opened and closed for this one line, sharing
// reading, writing and deleting. A process that holds the file without
// sharing writes (a reader that shares reading only) is waited for, up to
// SharingRetryMs. False: the line was not written, and GetLastError() says
// why (ErrorReparsePoint, Norva.Files.h, for a link or other reparse point at
// the path, which is never written through).
bool AppendLineToFile(const std::wstring& path, std::string_view data);
inline constexpr unsigned long SharingRetryMs = 1000;

// Pure pieces, reachable by tests.
namespace TraceText {
std::wstring Timestamp(TDateTime when);                 // "[yyyy-mm-dd hh:nn:ss] "
std::wstring LevelMark(int nLevel);                     // "" for 0, else "[L%d] "
std::wstring DailyFolder(std::wstring_view sLPath, TDateTime when);             // sLPath + "yyyy\mm\"
std::wstring DailyPath(std::wstring_view sLPath, std::wstring_view sFName, TDateTime when);
// Splits a log path into folder and derived file name (run.txt -> run.log).
void SplitLogPath(std::wstring_view sLogPath, std::wstring& folder, std::wstring& name);
// Characters below U+0020 written as escapes ("\r", "\n", "\t", "\x01"), so
// no value inside a message ends its line or begins another. A backslash is
// left as it is: paths are full of them.
[[nodiscard]] std::wstring EscapeControls(std::wstring_view sLog);
}  // namespace TraceText

// For tests: replaces the clock that every call reads; nullptr restores it.
using TTraceClock = TDateTime (*)();
void SetTraceClock(TTraceClock clock);
