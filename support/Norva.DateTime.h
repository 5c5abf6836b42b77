// Local date-times as days since 30 December 1899 (the fraction is the time
// of day); 0 stands for no date.
#pragma once

#include <windows.h>

using TDateTime = double;

struct TDateTimeParts {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

[[nodiscard]] bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& result);
[[nodiscard]] TDateTimeParts DecodeDateTime(TDateTime value);
[[nodiscard]] TDateTime SystemTimeToDateTime(const SYSTEMTIME& st);
[[nodiscard]] TDateTime NowLocal();
// UTC file time to a local date-time with two-second resolution, or 0.
[[nodiscard]] TDateTime ConvFileTimeToDateTime(const FILETIME& ft);
