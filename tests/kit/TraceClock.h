// What the trace log's tests share: dates, file times, a fixed clock for the
// trace log, and the fixture of the tests that write lines (a day and its
// timestamp, a temporary log folder, the clock fixed on that day).
#pragma once

#include <windows.h>

#include <string>

#include "support/Norva.DateTime.h"
#include "support/Norva.Files.h"
#include "support/Norva.Handle.h"
#include "support/Norva.Trace.h"
#include "tests/kit/TestKit.h"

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

inline const TDateTime kMar7 = MakeTime(2024, 3, 7, 9, 5, 3);
inline constexpr char kMar7Stamp[] = "[2024-03-07 09:05:03] ";

class TraceFile : public ::testing::Test {
protected:
    TTempFolder temp;
    TFixedTraceClock clock{kMar7};
};
