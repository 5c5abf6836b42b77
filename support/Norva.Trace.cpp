// The trace log: one live object receives every line; the unit's lock keeps
// file appends and the purge of old daily logs apart.
#include "support/Norva.Trace.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.LateBound.h"
#include "support/Norva.Path.h"
#include "support/Norva.Strings.h"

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

class TTraceLockGuard {
public:
    TTraceLockGuard() : cs(TraceLock) {
        if (cs) ::EnterCriticalSection(cs);
    }
    ~TTraceLockGuard() {
        if (cs) ::LeaveCriticalSection(cs);
    }
    TTraceLockGuard(const TTraceLockGuard&) = delete;
    TTraceLockGuard& operator=(const TTraceLockGuard&) = delete;

private:
    CRITICAL_SECTION* cs;
};

TTraceClock traceClock = nullptr;

TDateTime Now() { return traceClock ? traceClock() : NowLocal(); }

void Two(std::wstring& out, int v) {
    out += static_cast<wchar_t>(L'0' + v / 10 % 10);
    out += static_cast<wchar_t>(L'0' + v % 10);
}

void Four(std::wstring& out, int v) {
    Two(out, v / 100);
    Two(out, v % 100);
}

void DebugLine(const std::wstring& stamp, std::wstring_view sLog) {
    std::wstring line;
    line.reserve(stamp.size() + sLog.size() + 2);
    line += stamp;
    line += sLog;
    line += L"\r\n";
    ::OutputDebugStringW(line.c_str());
}

// The console that SetAllocConsole created or showed is reached through
// CONOUT$ rather than the standard output: a GUI process has no standard
// output of its own, and one inherited from the owner would not be the window
// the user opened. WriteConsoleW keeps Korean text whatever the code page.
void ConsoleLine(const std::wstring& text) {
    unique_hfile out(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    if (!out) throw std::runtime_error("no console");
    const std::wstring line = text + L"\r\n";
    DWORD written = 0;
    if (!::WriteConsoleW(out.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr))
        throw std::runtime_error("console write failed");
}

bool IsDots(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }

bool HasControl(std::wstring_view sLog) {
    for (const wchar_t c : sLog) {
        if (c < L' ') return true;
    }
    return false;
}

}  // namespace

void SetTraceClock(TTraceClock clock) { traceClock = clock; }

namespace TraceText {

std::wstring Timestamp(TDateTime when) {
    const TDateTimeParts p = DecodeDateTime(when);
    std::wstring s;
    s.reserve(22);
    s += L'[';
    Four(s, p.Year);
    s += L'-';
    Two(s, p.Month);
    s += L'-';
    Two(s, p.Day);
    s += L' ';
    Two(s, p.Hour);
    s += L':';
    Two(s, p.Minute);
    s += L':';
    Two(s, p.Second);
    s += L"] ";
    return s;
}

std::wstring LevelMark(int nLevel) {
    if (nLevel == 0) return {};
    return L"[L" + std::to_wstring(nLevel) + L"] ";
}

std::wstring DailyFolder(std::wstring_view sLPath, TDateTime when) {
    const TDateTimeParts p = DecodeDateTime(when);
    std::wstring s(sLPath);
    Four(s, p.Year);
    s += L'\\';
    Two(s, p.Month);
    s += L'\\';
    return s;
}

std::wstring DailyPath(std::wstring_view sLPath, std::wstring_view sFName, TDateTime when) {
    const TDateTimeParts p = DecodeDateTime(when);
    std::wstring s = DailyFolder(sLPath, when);
    Two(s, p.Year % 100);
    s += L'_';
    Two(s, p.Month);
    Two(s, p.Day);
    s += L' ';
    s += sFName;
    return s;
}

void SplitLogPath(std::wstring_view sLogPath, std::wstring& folder, std::wstring& name) {
    const size_t cut = sLogPath.find_last_of(L"\\:");
    folder = cut == std::wstring_view::npos ? std::wstring() : std::wstring(sLogPath.substr(0, cut + 1));
    name = std::wstring(cut == std::wstring_view::npos ? sLogPath : sLogPath.substr(cut + 1));
    const size_t dot = name.rfind(L'.');
    const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot + 1);
    const bool bLog = ext.size() == 3 && (ext[0] | 0x20) == L'l' && (ext[1] | 0x20) == L'o' && (ext[2] | 0x20) == L'g';
    if (!bLog) {
        if (dot != std::wstring::npos) name.resize(dot);
        name += L".log";
    }
}

std::wstring EscapeControls(std::wstring_view sLog) {
    static constexpr wchar_t hex[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(sLog.size() + 8);
    for (const wchar_t c : sLog) {
        switch (c) {
            case L'\r': out += L"\\r"; break;
            case L'\n': out += L"\\n"; break;
            case L'\t': out += L"\\t"; break;
            default:
                if (c < L' ') {
                    out += L"\\x";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
                break;
        }
    }
    return out;
}

}  // namespace TraceText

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
        const TDateTime now = Now();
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
    if (bAllocConsole) ConsoleLine(stamp + marked);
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
            (void)AppendLineToFile(path, WideToUtf8(stamp + sLogHead + marked));
        }
    }
    if (evAfterLog) evAfterLog(this);
}

bool TNvTrace::SetAllocConsole(bool bVal) {
    TNvTrace* trace = ActiveTrace;
    if (!trace || trace->bAllocConsole == bVal) return false;
    const HWND console = ::GetConsoleWindow();
    trace->bAllocConsole = bVal;
    if (bVal && !console) {
        ::AllocConsole();  // its outcome is not reported; a later console line fails instead
    } else if (console) {
        try {
            User32().ShowWindow(console, bVal ? SW_SHOWNORMAL : SW_HIDE);
        } catch (const ELateBindError&) {
            // Not reported either: the console keeps its state.
        }
    }
    return true;
}

void TNvTrace::DeleteOldLogs(int nLeaveDay) {
    TTraceLockGuard lock;
    if (!bDaliy) return;
    const TDateTime now = Now();
    if (DirectoryExists(sLPath)) (void)PurgeLogFolder(sLPath, nLeaveDay, now);
}

bool TNvTrace::PurgeLogFolder(const std::wstring& folder, int nLeaveDay, TDateTime now) {
    const std::wstring dir = IncludeTrailingBackslash(folder);
    WIN32_FIND_DATAW fd;
    unique_hfind find(::FindFirstFileW((dir + L"*.*").c_str(), &fd));
    if (!find) return false;
    int kept = 0;
    do {
        if (IsDots(fd.cFileName)) continue;
        const std::wstring name = fd.cFileName;
        const std::wstring full = dir + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or symbolic link may lead outside the log folder: it is
            // neither followed nor removed, and it keeps its parent folder.
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                ++kept;
            } else if (PurgeLogFolder(full, nLeaveDay, now)) {
                (void)DeleteDir(full, false, nullptr);  // an emptied folder that stays is harmless
            } else {
                ++kept;
            }
        } else if (name.find(sFName) == std::wstring::npos) {
            ++kept;
        } else {
            const TDateTime written = ConvFileTimeToDateTime(fd.ftLastWriteTime);
            if (written == 0) {
                ++kept;
            } else {
                const long long ms = std::llround(std::fabs(written - now) * 86400000.0);
                const long long age = ms / 86400000;
                // A log whose deletion fails stays, and so do its folders.
                if (age <= nLeaveDay || !::DeleteFileW(full.c_str())) ++kept;
            }
        }
    } while (::FindNextFileW(find.get(), &fd));
    return kept == 0;
}

bool AppendLineToFile(const std::wstring& path, std::string_view data) {
    try {
        // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
        // end, even after another process has written since the open, and
        // spares a seek per line.
        unique_hfile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            // A new file is held unshared while it is written. CREATE_NEW, not
            // CREATE_ALWAYS: a file that appeared since the first open is never
            // truncated; it is appended to instead.
            const DWORD openError = ::GetLastError();
            if (openError != ERROR_FILE_NOT_FOUND) return false;
            file.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file && ::GetLastError() == ERROR_FILE_EXISTS) {
                file.reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
            }
            if (!file) return false;
        }
        std::string line;
        line.reserve(data.size() + 2);
        line.append(data);
        line += "\r\n";
        DWORD written = 0;
        return ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) != FALSE;
    } catch (...) {
        return false;
    }
}
