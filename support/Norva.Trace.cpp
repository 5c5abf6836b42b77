// The trace log's unit state and entry point: the lock, the live object and
// T, which hands each line to the sinks in their order. The text of a line,
// the file, the console and the purge live in Norva.Trace*.cpp beside it.
#include "support/Norva.Trace.h"

#include <windows.h>

#include <string>

#include "support/Norva.Files.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"
#include "support/Norva.TraceInternal.h"

TNvTrace* ActiveTrace = nullptr;
CRITICAL_SECTION* TraceLock = nullptr;

namespace {

// Owns the lock for the life of the module. The pointer is constant-initialised
// to null, so a line written before this object is built or after it is gone
// runs without the lock instead of touching a dead critical section.
class TTraceLockHolder {
public:
    TTraceLockHolder() {
        ::InitializeCriticalSection(&cs);
        TraceLock = &cs;
    }
    ~TTraceLockHolder() {
        TraceLock = nullptr;
        ::DeleteCriticalSection(&cs);
    }
    TTraceLockHolder(const TTraceLockHolder&) = delete;
    TTraceLockHolder& operator=(const TTraceLockHolder&) = delete;

private:
    CRITICAL_SECTION cs;
};

TTraceLockHolder traceLockHolder;

TTraceClock traceClock = nullptr;

void DebugLine(const std::wstring& stamp, std::wstring_view sLog) {
    std::wstring line;
    line.reserve(stamp.size() + sLog.size() + 2);
    line += stamp;
    line += sLog;
    line += L"\r\n";
    ::OutputDebugStringW(line.c_str());
}

bool HasControl(std::wstring_view sLog) {
    for (const wchar_t c : sLog) {
        if (c < L' ') return true;
    }
    return false;
}

}  // namespace

void SetTraceClock(TTraceClock clock) { traceClock = clock; }

TDateTime TraceNow() { return traceClock ? traceClock() : NowLocal(); }

TNvTrace::TNvTrace(const std::wstring& sLogDir, const std::wstring& sLogFName, bool bDaliy_) {
    Init(sLogDir, sLogFName, bDaliy_);
}

TNvTrace::TNvTrace(const std::wstring& sLogPath, bool bDaliy_) {
    std::wstring folder, name;
    TraceText::SplitLogPath(sLogPath, folder, name);
    Init(folder, name, bDaliy_);
}

void TNvTrace::Init(const std::wstring& sLogDir, const std::wstring& sLogFName, bool bDaliy_) {
    ActiveTrace = this;
    bDaliy = bDaliy_;
    // Tested in this order on purpose: the folder is created even when the
    // name then proves invalid.
    try {
        bWFile = !sLogDir.empty() && !sLogFName.empty() && ForceDirectories(sLogDir) && IsValidFileName(sLogFName);
        if (bWFile) {
            sLPath = IncludeTrailingBackslash(sLogDir);
            sFName = sLogFName;
        }
    } catch (...) {
        bWFile = false;  // the constructors report nothing: the object has no file output
        sLPath.clear();
        sFName.clear();
    }
}

TNvTrace::~TNvTrace() { ActiveTrace = nullptr; }

void TNvTrace::T(std::wstring_view sLog, int nLevel) noexcept {
    try {
        TNvTrace* trace = ActiveTrace;
        if (!trace && nLevel > 0) return;
        // Here, where every line passes: the formatted values, exception
        // messages and whatever a caller joined into its text. Our own texts
        // hold no control characters, so only values change.
        std::wstring escaped;
        if (HasControl(sLog)) {
            escaped = TraceText::EscapeControls(sLog);
            sLog = escaped;
        }
        const TDateTime now = TraceNow();
        if (!trace) {
            DebugLine(TraceText::Timestamp(now), sLog);
            return;
        }
        if (nLevel > trace->nLevel) return;
        trace->Write(sLog, nLevel, now);
    } catch (...) {
        // Diagnostics never interrupt the caller: the line is lost, nothing more.
    }
}

void TNvTrace::T(std::wstring_view sFormat, TFormatArgs Args, int nLevel) {
    const std::wstring text = Format(sFormat, Args);
    T(text, nLevel);
}

void TNvTrace::Write(std::wstring_view sLog, int nLevel, TDateTime now) {
    const std::wstring stamp = TraceText::Timestamp(now);
    DebugLine(stamp, sLog);
    const std::wstring marked = TraceText::LevelMark(nLevel) + std::wstring(sLog);
    if (evBeforeLog) evBeforeLog(this);
    if (bAllocConsole) TraceConsoleLine(stamp + marked);
    {
        TTraceLockGuard lock;
        if (bWFile) {
            std::wstring path;
            if (bDaliy) {
                const std::wstring folder = TraceText::DailyFolder(sLPath, now);
                if (!DirectoryExists(folder) && !ForceDirectories(folder)) return;
                path = TraceText::DailyPath(sLPath, sFName, now);
            } else {
                path = sLPath + sFName;
            }
            // A line the file did not take is not lost silently: the
            // debugger output, which already has it, says so.
            if (!AppendLineToFile(path, WideToUtf8(stamp + sLogHead + marked))) {
                const int error = static_cast<int>(::GetLastError());
                DebugLine(stamp, TraceText::EscapeControls(Format(
                                     L"위 줄을 추적 로그 파일에 쓰지 못했습니다. Path=%s, Error=%d", {path, error})));
            }
        }
    }
    if (evAfterLog) evAfterLog(this);
}
