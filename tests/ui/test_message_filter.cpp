// Which call opens the request window to senders of lower integrity, and the
// warning for a start without a request token. Wine has no integrity levels,
// so the calls are fakes that record what they were given; the choice among
// them is what runs on Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/Norva.Trace.h"
#include "tests/kit/TestKit.h"
#include "ui/MessageFilter.h"

namespace {

// What the fakes saw; one test at a time.
struct TSeen {
    std::vector<std::wstring> calls;
} Seen;

BOOL WINAPI FakeEx(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT status) {
    Seen.calls.push_back(L"Ex hwnd=" + std::to_wstring(reinterpret_cast<UINT_PTR>(hwnd)) +
                         L" message=" + std::to_wstring(message) + L" action=" + std::to_wstring(action) +
                         L" cbSize=" + std::to_wstring(status ? status->cbSize : 0));
    return TRUE;
}

BOOL WINAPI FakeProcess(UINT message, DWORD flag) {
    Seen.calls.push_back(L"Process message=" + std::to_wstring(message) + L" flag=" + std::to_wstring(flag));
    return TRUE;
}

BOOL WINAPI FailingEx(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT) {
    Seen.calls.push_back(L"Ex failed");
    return FALSE;
}

const HWND kWindow = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234));
const std::wstring kEx = L"Ex hwnd=4660 message=74 action=1 cbSize=" + std::to_wstring(sizeof(CHANGEFILTERSTRUCT));
const std::wstring kProcess = L"Process message=74 flag=1";

}  // namespace

// Per window wherever the system can (Windows 7 on), never the whole process
// then, not even when the per-window call fails; the process-wide call only
// where the other is missing (Vista); nothing where both are.
TEST(MessageFilter, OpensThisWindowWhereTheSystemCanElseTheProcess) {
    struct TCase {
        const char* name;
        TMessageFilterCalls calls;
        TMessageFilterScope scope;
        std::vector<std::wstring> seen;
    };
    const TCase cases[] = {
        {"both calls", {FakeEx, FakeProcess}, TMessageFilterScope::Window, {kEx}},
        {"per-window call fails", {FailingEx, FakeProcess}, TMessageFilterScope::Window, {L"Ex failed"}},
        {"no per-window call (Vista)", {nullptr, FakeProcess}, TMessageFilterScope::Process, {kProcess}},
        {"neither", {nullptr, nullptr}, TMessageFilterScope::None, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen = {};
        EXPECT_EQ(OpenToLowIntegritySenders(kWindow, true, c.calls), c.scope);
        EXPECT_EQ(Seen.calls, c.seen);
    }
}

// Without a request token any lower process could then have Dvardek
// decrypt: one warning line, whichever call opens the window; with a token
// none.
TEST(MessageFilter, WarnsOnceWhenNoTokenGuardsTheWindow) {
    TTempFolder temp;
    const std::wstring log = temp / L"trace.log";
    for (const bool token : {false, true}) {
        for (const TMessageFilterCalls calls :
             {TMessageFilterCalls{FakeEx, FakeProcess}, TMessageFilterCalls{nullptr, FakeProcess}}) {
            ::DeleteFileW(log.c_str());
            {
                TNvTrace trace(log, false);
                (void)OpenToLowIntegritySenders(kWindow, token, calls);
            }
            const std::vector<std::wstring> lines = ReadLogLines(log);
            if (token) {
                EXPECT_TRUE(lines.empty());
            } else {
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_EQ(lines[0], LowIntegrityWithoutTokenLine);
            }
        }
    }
}

// The system's own table: the process-wide call is always there (Vista on);
// the per-window one on every system the tests run on (Wine 8 has it).
TEST(MessageFilter, SystemCallsAreFound) {
    const TMessageFilterCalls calls = SystemMessageFilterCalls();
    EXPECT_NE(calls.ChangeWindowMessageFilter, nullptr);
    EXPECT_NE(calls.ChangeWindowMessageFilterEx, nullptr);
}
