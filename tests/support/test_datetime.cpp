#include <gtest/gtest.h>

#include "support/Norva.DateTime.h"

namespace {

TDateTime Encode(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    TDateTime t = 0;
    EXPECT_TRUE(TryEncodeDateTime({y, m, d, h, n, s, ms}, t));
    return t;
}

TEST(TDateTime, CountsDaysFromTheEndOf1899) {
    EXPECT_DOUBLE_EQ(Encode(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(Encode(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(Encode(2024, 3, 7, 12), 45358.5);
    TDateTime t = 0;
    EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29, 0, 0, 0, 0}, t));
    EXPECT_FALSE(TryEncodeDateTime({2024, 1, 1, 24, 0, 0, 0}, t));
}

TEST(TDateTime, DecodesWhatItEncodes) {
    for (const TDateTimeParts& p : {TDateTimeParts{2024, 2, 29, 23, 59, 58, 0}, TDateTimeParts{1980, 1, 1, 0, 0, 0, 0},
                                    TDateTimeParts{2107, 12, 31, 13, 5, 7, 250}, TDateTimeParts{2000, 3, 1, 0, 0, 1, 0}}) {
        TDateTime t = 0;
        ASSERT_TRUE(TryEncodeDateTime(p, t));
        const TDateTimeParts back = DecodeDateTime(t);
        EXPECT_EQ(back.Year, p.Year);
        EXPECT_EQ(back.Month, p.Month);
        EXPECT_EQ(back.Day, p.Day);
        EXPECT_EQ(back.Hour, p.Hour);
        EXPECT_EQ(back.Minute, p.Minute);
        EXPECT_EQ(back.Second, p.Second);
        EXPECT_EQ(back.Millisecond, p.Millisecond);
    }
}

// A UTC file time whose local time is the given local wall-clock time.
FILETIME UtcOfLocal(int y, int m, int d, int h, int n, int s) {
    SYSTEMTIME local{static_cast<WORD>(y), static_cast<WORD>(m), 0, static_cast<WORD>(d), static_cast<WORD>(h),
                     static_cast<WORD>(n), static_cast<WORD>(s), 0};
    FILETIME lft, utc;
    EXPECT_TRUE(::SystemTimeToFileTime(&local, &lft));
    EXPECT_TRUE(::LocalFileTimeToFileTime(&lft, &utc));
    return utc;
}

TEST(ConvFileTimeToDateTime, RoundsOddSecondsDownToTheEvenSecond) {
    const TDateTimeParts p = DecodeDateTime(ConvFileTimeToDateTime(UtcOfLocal(2024, 3, 7, 10, 20, 31)));
    EXPECT_EQ(p.Year, 2024);
    EXPECT_EQ(p.Month, 3);
    EXPECT_EQ(p.Day, 7);
    EXPECT_EQ(p.Hour, 10);
    EXPECT_EQ(p.Minute, 20);
    EXPECT_EQ(p.Second, 30);
}

TEST(ConvFileTimeToDateTime, GivesZeroOutsideTheDosRange) {
    EXPECT_EQ(ConvFileTimeToDateTime(UtcOfLocal(1979, 12, 31, 12, 0, 0)), 0.0);
    EXPECT_EQ(ConvFileTimeToDateTime(FILETIME{0, 0}), 0.0);
    EXPECT_NE(ConvFileTimeToDateTime(UtcOfLocal(1980, 1, 2, 0, 0, 0)), 0.0);
}

TEST(NowLocal, AgreesWithTheLocalClock) {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    const TDateTimeParts p = DecodeDateTime(NowLocal());
    EXPECT_EQ(p.Year, st.wYear);
    EXPECT_EQ(p.Month, st.wMonth);
}

}  // namespace
