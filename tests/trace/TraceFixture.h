// Small helpers shared by the trace tests: a temporary folder, whole-file
// reads and writes, file times, and a fixed clock for the trace log.
#pragma once

#include <windows.h>

#include <string>

#include "support/Norva.DateTime.h"
#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Trace.h"

class TTraceTemp {
public:
    TTraceTemp() {
        wchar_t base[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, base);
        static unsigned counter = 0;
        path = std::wstring(base) + L"dvk-trace-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
               std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(++counter) + L"\\";
        ForceDirectories(path);
    }
    ~TTraceTemp() { DeleteDir(path, true, nullptr); }
    TTraceTemp(const TTraceTemp&) = delete;
    TTraceTemp& operator=(const TTraceTemp&) = delete;

    const std::wstring& Path() const { return path; }
    std::wstring operator/(const std::wstring& name) const { return path + name; }

private:
    std::wstring path;
};

inline std::string ReadBytes(const std::wstring& path) {
    unique_hfile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<missing>";
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    return out;
}

inline void WriteBytes(const std::wstring& path, const std::string& bytes) {
    const size_t cut = path.find_last_of(L'\\');
    ForceDirectories(path.substr(0, cut));
    unique_hfile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (f) ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

inline TDateTime MakeTime(int y, int m, int d, int h, int n, int s) {
    TDateTime t = 0;
    (void)TryEncodeDateTime(TDateTimeParts{y, m, d, h, n, s, 0}, t);
    return t;
}

// Sets a file's last-write time to a local date-time.
inline bool SetLocalWriteTime(const std::wstring& path, TDateTime local) {
    const TDateTimeParts p = DecodeDateTime(local);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(p.Year);
    st.wMonth = static_cast<WORD>(p.Month);
    st.wDay = static_cast<WORD>(p.Day);
    st.wHour = static_cast<WORD>(p.Hour);
    st.wMinute = static_cast<WORD>(p.Minute);
    st.wSecond = static_cast<WORD>(p.Second);
    SYSTEMTIME utc{};
    FILETIME ft{};
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &st, &utc) || !::SystemTimeToFileTime(&utc, &ft)) return false;
    unique_hfile f(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    return f && ::SetFileTime(f.get(), nullptr, nullptr, &ft);
}

// The clock that the trace log reads, fixed by a test and restored after it.
class TFixedTraceClock {
public:
    explicit TFixedTraceClock(TDateTime when) {
        Now() = when;
        SetTraceClock(&Read);
    }
    ~TFixedTraceClock() { SetTraceClock(nullptr); }
    TFixedTraceClock(const TFixedTraceClock&) = delete;
    TFixedTraceClock& operator=(const TFixedTraceClock&) = delete;
    void Set(TDateTime when) { Now() = when; }

private:
    static TDateTime& Now() {
        static TDateTime now = 0;
        return now;
    }
    static TDateTime Read() { return Now(); }
};
