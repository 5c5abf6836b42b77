#include "support/Norva.Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/kit/TraceClock.h"
#include "support/Norva.Strings.h"

// Senders and exceptions of our own, named as a reader of the log sees them.
class TDlgvardekMain {
public:
    virtual ~TDlgvardekMain() = default;
};
class TDlgvardekChild : public TDlgvardekMain {};
namespace dvk {
class EDecryptFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
}  // namespace dvk

namespace {

const TDateTime kWhen = MakeTime(2024, 3, 7, 9, 5, 3);

class ExceptionTrace : public ::testing::Test {
protected:
    TTempFolder temp;
    TFixedTraceClock clock{kWhen};
    TNvTrace trace{temp.Path(), L"app.log", false};

    // The message of the one line written since the last call, as UTF-16.
    std::wstring Line() {
        const std::string all = ReadBytes(temp / L"app.log");
        const std::string fresh = all == "<missing>" ? "" : all.substr(seen);
        seen = all == "<missing>" ? 0 : all.size();
        const std::wstring w = Utf8ToWide(fresh);
        const std::wstring stamp = L"[2024-03-07 09:05:03] ";
        if (w.size() < stamp.size() + 2 || w.compare(0, stamp.size(), stamp) != 0) return L"<no line: " + w + L">";
        return w.substr(stamp.size(), w.size() - stamp.size() - 2);
    }

private:
    size_t seen = 0;
};

TEST_F(ExceptionTrace, TheSixFormsWriteTheirExactTexts) {
    const std::runtime_error plain("복호화 실패 100% \"quoted\" %s %d");
    const dvk::EDecryptFailed own("type 26");
    const TDlgvardekMain window;
    const TDlgvardekChild child;
    const TDlgvardekMain& childAsBase = child;
    const TDlgvardekMain* none = nullptr;

    struct TCase {
        std::function<void()> call;
        const wchar_t* expected;
    };
    const std::vector<TCase> cases = {
        {[&] { ENvException::TraceException(plain, 0); },
         L"ENvException .. std::runtime_error, Msg=\"복호화 실패 100% \"quoted\" %s %d\""},
        {[&] { ENvException::TraceException(own, L"정보 %d", 0); },
         L"ENvException .. dvk::EDecryptFailed, Msg=\"type 26\", Info = 정보 %d"},
        {[&] { ENvException::TraceException(own, L"%s=%d", {L"EncPath", 7}, 0); },
         L"ENvException .. dvk::EDecryptFailed, Msg=\"type 26\", Info = EncPath=7"},
        {[&] { ENvException::TraceException(&window, own, 0); },
         L"TDlgvardekMain :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\""},
        {[&] { ENvException::TraceException(&childAsBase, own, 0); },
         L"TDlgvardekChild :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\""},
        {[&] { ENvException::TraceException(none, own, 0); },
         L"Unknown Class :: ENvException .. dvk::EDecryptFailed - type 26"},
        {[&] { ENvException::TraceException(nullptr, own, 0); },
         L"Unknown Class :: ENvException .. dvk::EDecryptFailed - type 26"},
        {[&] { ENvException::TraceException(&window, plain, L"WM_COPYDATA", 0); },
         L"TDlgvardekMain :: ENvException .. std::runtime_error, Msg=\"복호화 실패 100% \"quoted\" %s %d\" : Info = "
         L"WM_COPYDATA"},
        {[&] { ENvException::TraceException(none, own, L"info", 0); },
         L"Unknown Class :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\" : Info = info"},
        {[&] { ENvException::TraceException(nullptr, own, L"info", 0); },
         L"Unknown Class :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\" : Info = info"},
        {[&] { ENvException::TraceException(&window, own, L"%s %d", {L"dwData", 1}, 0); },
         L"TDlgvardekMain :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\" : Info = dwData 1"},
        {[&] { ENvException::TraceException(none, own, L"%s", {L"x"}, 0); },
         L"Unknown Class :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\" : Info = x"},
        {[&] { ENvException::TraceException(nullptr, own, L"%s", {L"x"}, 0); },
         L"Unknown Class :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\" : Info = x"},
        {[&] { ENvException::TraceException(std::logic_error("l"), 0); },
         L"ENvException .. std::logic_error, Msg=\"l\""},
        {[&] { ENvException::TraceException(EConvertError("c"), 0); }, L"ENvException .. EConvertError, Msg=\"c\""},
    };
    for (const auto& c : cases) {
        c.call();
        EXPECT_EQ(Line(), c.expected);
    }
}

// A message, an information text or a formatted value with line ends in it
// still makes one line.
TEST_F(ExceptionTrace, LineEndsInsideStayOnTheLine) {
    const std::runtime_error e("first\r\nsecond\x01");
    const TDlgvardekMain window;
    ENvException::TraceException(&window, e, L"Fail\n", 0);
    EXPECT_EQ(Line(), L"TDlgvardekMain :: ENvException .. std::runtime_error, Msg=\"first\\r\\nsecond\\x01\" : Info = "
                      L"Fail\\n");
    ENvException::TraceException(nullptr, e, L"%s", {L"a\tb"}, 0);
    EXPECT_EQ(Line(), L"Unknown Class :: ENvException .. std::runtime_error, Msg=\"first\\r\\nsecond\\x01\" : Info = "
                      L"a\\tb");
}

TEST_F(ExceptionTrace, MisfittingFormatRaisesAndWritesNothing) {
    const std::runtime_error e("m");
    const TDlgvardekMain window;
    EXPECT_THROW(ENvException::TraceException(e, L"%d", {L"text"}, 0), EConvertError);
    EXPECT_THROW(ENvException::TraceException(&window, e, L"%s %s", {L"one"}, 0), EConvertError);
    EXPECT_THROW(ENvException::TraceException(nullptr, e, L"%q", {1}, 0), EConvertError);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), "<missing>");
}

TEST_F(ExceptionTrace, LevelAboveTheLiveObjectsLevelWritesNothing) {
    const std::runtime_error e("m");
    ENvException::TraceException(e, 1);
    EXPECT_EQ(ReadBytes(temp / L"app.log"), "<missing>");
    ENvException::TraceException(e, -1);
    EXPECT_EQ(Line(), L"[L-1] ENvException .. std::runtime_error, Msg=\"m\"");
}

// A catch (...) at a boundary traces what it holds in the same forms.
TEST_F(ExceptionTrace, WhatIsNoStdExceptionIsTracedByItsThrownType) {
    const TDlgvardekMain window;
    struct TCase {
        std::function<void()> raise;
        const wchar_t* expected;
    };
    const std::vector<TCase> cases = {
        {[] { throw 42; },
         L"TDlgvardekMain :: ENvException .. EUnknownException, Msg=\"Exception of type int\" : Info = Fail .. x()"},
        {[] { throw "text"; },
         L"TDlgvardekMain :: ENvException .. EUnknownException, Msg=\"Exception of type char const*\" : Info = "
         L"Fail .. x()"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
        } catch (...) {
            ENvException::TraceException(&window, CurrentUnknownException(), L"Fail .. x()", 0);
        }
        EXPECT_EQ(Line(), c.expected);
    }
}

// The boundaries' one catch (...) writes both kinds as the two-catch form
// did, with a sender and without, and hands on what was thrown.
TEST_F(ExceptionTrace, CaughtIsTracedWhateverItsKind) {
    const TDlgvardekMain window;
    const TDlgvardekMain* none = nullptr;
    struct TCase {
        std::function<void()> raise;
        std::function<void()> trace;
        const wchar_t* expected;
        const wchar_t* message;
    };
    const auto own = [] { throw dvk::EDecryptFailed("type 26"); };
    const auto number = [] { throw 42; };
    const std::vector<TCase> cases = {
        {own, [] { ENvException::TraceCaught(L"Fail .. wWinMain()", 0); },
         L"ENvException .. dvk::EDecryptFailed, Msg=\"type 26\", Info = Fail .. wWinMain()", L"type 26"},
        {number, [] { ENvException::TraceCaught(L"Fail .. wWinMain()", 0); },
         L"ENvException .. EUnknownException, Msg=\"Exception of type int\", Info = Fail .. wWinMain()",
         L"Exception of type int"},
        {own, [&] { ENvException::TraceCaught(&window, L"Fail .. x()", 0); },
         L"TDlgvardekMain :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\" : Info = Fail .. x()", L"type 26"},
        {number, [&] { ENvException::TraceCaught(&window, L"Fail .. x()", 0); },
         L"TDlgvardekMain :: ENvException .. EUnknownException, Msg=\"Exception of type int\" : Info = Fail .. x()",
         L"Exception of type int"},
        {own, [&] { ENvException::TraceCaught(none, L"Fail .. x()", 0); },
         L"Unknown Class :: ENvException .. dvk::EDecryptFailed, Msg=\"type 26\" : Info = Fail .. x()", L"type 26"},
    };
    for (const auto& c : cases) {
        std::wstring message;
        try {
            c.raise();
        } catch (...) {
            c.trace();
            message = UseCaughtException(MessageOf);
        }
        EXPECT_EQ(Line(), c.expected);
        EXPECT_EQ(message, c.message);
    }
}

TEST(ExceptionNames, ClassAndMessageAreReadable) {
    EXPECT_EQ(ClassNameOf(typeid(std::out_of_range)), L"std::out_of_range");
    EXPECT_EQ(ClassNameOf(typeid(ENvException)), L"ENvException");
    EXPECT_EQ(ClassNameOf(typeid(int)), L"int");
    EXPECT_EQ(MessageOf(std::runtime_error("\xED\x8C\x8C\xEC\x88\x98")), L"파수");
}

}  // namespace
