// Hardware faults inside a guarded call come back as C++ exceptions naming
// the call; everything else passes through the guard untouched.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

#include "drm/FaultGuard.h"

namespace {

volatile int* volatile gNull = nullptr;
volatile int gZero = 0;

struct TCaught {
    std::string sClass;
    std::string sMessage;
};

TCaught Guard(const char* name, const std::function<void()>& body) {
    try {
        CallGuarded(name, body);
    } catch (const EAccessViolation& e) {
        return {"EAccessViolation", e.what()};
    } catch (const EDivByZero& e) {
        return {"EDivByZero", e.what()};
    } catch (const EExternalException& e) {
        return {"EExternalException", e.what()};
    } catch (const std::exception& e) {
        return {typeid(e).name(), e.what()};
    }
    return {"none", ""};
}

}  // namespace

TEST(FaultGuard, HardwareFaultsBecomeExceptions) {
    struct TCase {
        const char* sExport;
        std::function<void()> body;
        const char* sClass;
        std::string sMessage;
    };
    const std::string nullAddress = "0x" + std::string(sizeof(void*) * 2, '0');
    const TCase cases[] = {
        {"GetFileHeader_r", [] { *gNull = 1; }, "EAccessViolation",
         "Access violation in GetFileHeader_r (exception code 0xC0000005, write of address " + nullAddress + ")"},
        {"GetFileType_r", [] { (void)*gNull; }, "EAccessViolation",
         "Access violation in GetFileType_r (exception code 0xC0000005, read of address " + nullAddress + ")"},
        {"DoExtract_r", [] { gZero = 7 / gZero; }, "EDivByZero",
         "Integer divide by zero in DoExtract_r (exception code 0xC0000094)"},
        {"SetOverWriteFlag", [] { __builtin_trap(); }, "EExternalException",
         "Illegal instruction in SetOverWriteFlag (exception code 0xC000001D)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.sMessage);
        const TCaught caught = Guard(c.sExport, c.body);
        EXPECT_EQ(caught.sClass, c.sClass);
        EXPECT_EQ(caught.sMessage, c.sMessage);
        EXPECT_FALSE(FaultGuard::Armed());
    }
}

TEST(FaultGuard, ResultsAndOtherExceptionsPassThrough) {
    EXPECT_EQ(CallGuarded("X", [] { return 42; }), 42);
    EXPECT_TRUE(CallGuarded("X", [] { return FaultGuard::Armed(); }));
    EXPECT_FALSE(FaultGuard::Armed());

    // Debug output is raised as an exception inside the platform: not a fault.
    EXPECT_EQ(CallGuarded("X", [] {
                  ::OutputDebugStringW(L"guarded debug line");
                  return 1;
              }),
              1);

    // An exception that passes the guard's handler keeps the thread's last
    // error: a handler of last resort continues after this test's own code.
    constexpr DWORD kSoftware = 0xE0D0D001;
    PVOID last = ::AddVectoredExceptionHandler(0, [](EXCEPTION_POINTERS* ep) -> LONG {
        return ep->ExceptionRecord->ExceptionCode == kSoftware ? EXCEPTION_CONTINUE_EXECUTION
                                                               : EXCEPTION_CONTINUE_SEARCH;
    });
    ::SetLastError(ERROR_FILE_EXISTS);
    ::RaiseException(kSoftware, 0, 0, nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    CallGuarded("X", [] { ::RaiseException(kSoftware, 0, 0, nullptr); });
    ::RemoveVectoredExceptionHandler(last);

    // A C++ exception keeps its type and leaves the guard disarmed.
    const TCaught caught = Guard("X", [] { throw std::out_of_range("plain C++"); });
    EXPECT_EQ(caught.sMessage, "plain C++");
    EXPECT_EQ(caught.sClass, typeid(std::out_of_range).name());
    EXPECT_FALSE(FaultGuard::Armed());
}

TEST(FaultGuard, NestedGuardsAndManyFaults) {
    const int inner = CallGuarded("Outer", [] {
        try {
            CallGuarded("Inner", [] { *gNull = 2; });
        } catch (const EAccessViolation&) {
            return FaultGuard::Armed() ? 1 : 0;  // still inside Outer
        }
        return -1;
    });
    EXPECT_EQ(inner, 1);
    EXPECT_FALSE(FaultGuard::Armed());

    // Nothing piles up from one contained fault to the next.
    int contained = 0;
    for (int i = 0; i < 200; ++i) {
        try {
            CallGuarded("Loop", [] { gZero = 7 / gZero; });  // 1 / x would be folded to no division
        } catch (const EDivByZero&) {
            ++contained;
        }
    }
    EXPECT_EQ(contained, 200);
}

TEST(FaultGuard, OnlyFaultCodesAreTaken) {
    for (const DWORD code : {EXCEPTION_ACCESS_VIOLATION, EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_ILLEGAL_INSTRUCTION,
                             EXCEPTION_FLT_DIVIDE_BY_ZERO, EXCEPTION_IN_PAGE_ERROR})
        EXPECT_TRUE(FaultGuard::IsHardwareFault(code)) << std::hex << code;
    // Debug output, breakpoints, C++ exceptions of either runtime, stack overflow.
    for (const DWORD code : {DWORD{0x40010006}, DWORD{0x4001000A}, DWORD{EXCEPTION_BREAKPOINT},
                             DWORD{EXCEPTION_SINGLE_STEP}, DWORD{0xE06D7363}, DWORD{0x20474343},
                             DWORD{EXCEPTION_STACK_OVERFLOW}})
        EXPECT_FALSE(FaultGuard::IsHardwareFault(code)) << std::hex << code;
}
