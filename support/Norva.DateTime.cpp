#include "support/Norva.DateTime.h"

#include <cmath>

namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days from 0001-01-01 (day 0) to the given date.
long long DayNumber(int y, int m, int d) {
    const long long yy = y - 1;
    long long n = yy * 365 + yy / 4 - yy / 100 + yy / 400;
    for (int i = 1; i < m; ++i) n += DaysInMonth(y, i);
    return n + d - 1;
}

constexpr long long EpochDay = 693593;  // 1899-12-30, counting 0001-01-01 as day 0
constexpr double MsPerDay = 86400000.0;

}  // namespace

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& result) {
    if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
        p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 ||
        p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999)
        return false;
    const double days = static_cast<double>(DayNumber(p.Year, p.Month, p.Day) - EpochDay);
    const double time = ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.Millisecond;
    // Before the epoch the fraction counts forward from the day's negative number.
    result = days >= 0 ? days + time / MsPerDay : days - time / MsPerDay;
    return true;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    const double whole = std::trunc(value);
    long long ms = std::llround(std::fabs(value - whole) * MsPerDay);
    long long day = static_cast<long long>(whole) + EpochDay;
    if (ms >= 86400000) {  // rounding carried into the next day
        ms -= 86400000;
        day += value >= 0 ? 1 : -1;
    }
    TDateTimeParts p;
    // Civil date from the day number by 400/100/4/1-year cycles.
    long long n = day;
    const long long y400 = n / 146097; n %= 146097;
    long long y100 = n / 36524; if (y100 == 4) y100 = 3; n -= y100 * 36524;
    const long long y4 = n / 1461; n %= 1461;
    long long y1 = n / 365; if (y1 == 4) y1 = 3; n -= y1 * 365;
    p.Year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
    p.Month = 1;
    while (n >= DaysInMonth(p.Year, p.Month)) n -= DaysInMonth(p.Year, p.Month++);
    p.Day = static_cast<int>(n) + 1;
    p.Hour = static_cast<int>(ms / 3600000);
    p.Minute = static_cast<int>(ms / 60000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.Millisecond = static_cast<int>(ms % 1000);
    return p;
}

TDateTime SystemTimeToDateTime(const SYSTEMTIME& st) {
    TDateTime t = 0;
    TDateTimeParts p{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
    return TryEncodeDateTime(p, t) ? t : 0;
}

TDateTime NowLocal() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return SystemTimeToDateTime(st);
}

TDateTime ConvFileTimeToDateTime(const FILETIME& ft) {
    FILETIME local;
    WORD dosDate = 0, dosTime = 0;
    if (!::FileTimeToLocalFileTime(&ft, &local)) return 0;
    if (!::FileTimeToDosDateTime(&local, &dosDate, &dosTime)) return 0;
    TDateTimeParts p{1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F,
                     dosTime >> 11, (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2, 0};
    TDateTime t = 0;
    return TryEncodeDateTime(p, t) ? t : 0;
}
