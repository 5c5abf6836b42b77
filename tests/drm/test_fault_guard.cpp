// Hardware faults inside a guarded call come back as C++ exceptions naming
// the call; everything else passes through the guard untouched.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

constexpr DWORD kSoftware = 0xE0D0D001;
constexpr ULONG_PTR kSoftwareArgument = 77;
int gSoftwareSeen = 0;

// The thread's last handler: it sees what every frame, the guard's included,
// let pass, and continues after the RaiseException.
LONG WINAPI ContinueSoftware(EXCEPTION_POINTERS* ep) {
    const EXCEPTION_RECORD* rec = ep->ExceptionRecord;
    if (rec->ExceptionCode != kSoftware) return EXCEPTION_CONTINUE_SEARCH;
    const bool intact = rec->NumberParameters == 1 && rec->ExceptionInformation[0] == kSoftwareArgument;
    gSoftwareSeen += intact ? 1 : 1000;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The x87 and SSE state as FXSAVE stores it, which changes nothing.
struct TFpuImage {
    uint16_t control;
    uint8_t usedRegisters;  // the abridged tag word: one bit per register in use
    uint32_t mxcsr;
};

TFpuImage ReadFpu() {
    alignas(16) unsigned char area[512];
    __asm__ volatile("fxsave %0" : "=m"(area));
    TFpuImage image{};
    std::memcpy(&image.control, area, 2);
    image.usedRegisters = area[4];
    std::memcpy(&image.mxcsr, area + 24, 4);
    return image;
}

constexpr uint32_t kMxcsrFlags = 0x3F;  // sticky exception flags, set by any SSE arithmetic

// What a library abandoned in mid-computation leaves behind: values on the
// x87 stack, other rounding modes, SSE flushing denormals to zero.
[[gnu::noinline]] void FaultWithFpuInUse() {
    const uint16_t control = 0x0C7F;  // round toward zero
    const uint32_t mxcsr = 0xFF80;    // round toward zero, flush to zero
    __asm__ volatile("fldcw %0\n\tldmxcsr %1\n\tfld1\n\tfldpi\n\tfldz" : : "m"(control), "m"(mxcsr));
    *gNull = 3;
}

#if defined(__i386__)
void* ChainHead() {
    void* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

// The thread's stack as its information block gives it (read directly:
// NtCurrentTeb trips GCC's array-bounds check): fs:8 its lowest address,
// fs:4 one past its top.
const char* StackLimit() {
    const char* low;
    __asm__ volatile("movl %%fs:8, %0" : "=r"(low));
    return low;
}

const char* StackBase() {
    const char* high;
    __asm__ volatile("movl %%fs:4, %0" : "=r"(high));
    return high;
}

bool InRange(const void* p, const void* low, const void* high) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    return at >= reinterpret_cast<uintptr_t>(low) && at < reinterpret_cast<uintptr_t>(high);
}

// Walks the chain as Windows' dispatcher, its RtlUnwind and SEHOP's check
// walk it: every record inside the thread's stack and 4-aligned, each one
// above the one before it, every handler outside the stack, up to the end
// marker. Returns the last record, or null when a record breaks a rule.
const EXCEPTION_REGISTRATION_RECORD* ChainEnd() {
    const char* const low = StackLimit();
    const char* const high = StackBase();
    const auto* end = reinterpret_cast<const EXCEPTION_REGISTRATION_RECORD*>(~uintptr_t{0});
    const EXCEPTION_REGISTRATION_RECORD* last = nullptr;
    for (auto* rec = static_cast<const EXCEPTION_REGISTRATION_RECORD*>(ChainHead()); rec != end; rec = rec->Next) {
        if (!InRange(rec, low, high - sizeof *rec + 1)) return nullptr;
        if (reinterpret_cast<uintptr_t>(rec) % 4 != 0 || (last != nullptr && rec <= last)) return nullptr;
        if (InRange(reinterpret_cast<const void*>(rec->Handler), low, high)) return nullptr;
        last = rec;
    }
    return last;
}

// Where this image lies: the guard's handler must be one of its own, which
// the loader accepts because the image carries no NO_SEH mark and no SafeSEH
// table (scripts/check-pe.sh).
bool InThisImage(const void* p) {
    const auto* base = reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return InRange(p, base, base + nt->OptionalHeader.SizeOfImage);
}
#endif

}  // namespace

#if defined(DVK_CLOBBERING_UNWIND)
// ClobberingRtlUnwind.x86.S: how many unwinds went through it.
extern "C" volatile LONG gClobberingUnwinds;
#endif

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

    // A C++ exception keeps its type and leaves the guard disarmed.
    const TCaught caught = Guard("X", [] { throw std::out_of_range("plain C++"); });
    EXPECT_EQ(caught.sMessage, "plain C++");
    EXPECT_EQ(caught.sClass, typeid(std::out_of_range).name());
    EXPECT_FALSE(FaultGuard::Armed());
}

// A fault that the callee, or a system routine it calls, handles itself is
// never the guard's.
TEST(FaultGuard, FaultsHandledInsideTheCallAreNotTaken) {
    EXPECT_TRUE(CallGuarded("IsBadReadPtr", [] { return ::IsBadReadPtr(reinterpret_cast<void*>(16), 4); }));
    EXPECT_TRUE(CallGuarded("IsBadWritePtr", [] { return ::IsBadWritePtr(reinterpret_cast<void*>(16), 4); }));
    EXPECT_EQ(CallGuarded("lstrlenA", [] { return ::lstrlenA(reinterpret_cast<LPCSTR>(1)); }), 0);
    EXPECT_FALSE(FaultGuard::Armed());
}

TEST(FaultGuard, SoftwareExceptionsPassThroughUntouched) {
    gSoftwareSeen = 0;
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = ::SetUnhandledExceptionFilter(ContinueSoftware);
    const int result = CallGuarded("X", [] {
        const ULONG_PTR argument = kSoftwareArgument;
        ::RaiseException(kSoftware, 0, 1, &argument);
        return 5;
    });
    ::SetUnhandledExceptionFilter(previous);
    EXPECT_EQ(gSoftwareSeen, 1) << "the exception must reach the last handler once, with its argument";
    EXPECT_EQ(result, 5) << "and the callee go on after it";
    EXPECT_FALSE(FaultGuard::Armed());
}

TEST(FaultGuard, FpuIsCleanAfterAContainedFault) {
    const TFpuImage before = ReadFpu();
    ASSERT_EQ(before.usedRegisters, 0);
    // Three times three values: the x87 stack would overflow without a reset.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(CallGuarded("X", [] { FaultWithFpuInUse(); }), EAccessViolation);
    const TFpuImage after = ReadFpu();
    EXPECT_EQ(after.usedRegisters, 0) << "values left on the x87 stack";
    EXPECT_EQ(after.control, before.control) << std::hex << after.control;
    EXPECT_EQ(after.mxcsr & ~kMxcsrFlags, before.mxcsr & ~kMxcsrFlags) << std::hex << after.mxcsr;
    volatile long double two = 2.0L;
    const long double root = std::sqrt(two);
    EXPECT_NEAR(static_cast<double>(root * root), 2.0, 1e-15);
    EXPECT_EQ(static_cast<double>(two / 3.0L * 3.0L), 2.0);
}

#if defined(__i386__)
// The guard's registration record leaves the thread's chain on every way out.
TEST(FaultGuard, ExceptionChainRestoredOnEveryWayOut) {
    void* const head = ChainHead();
    EXPECT_NE(CallGuarded("X", [] { return ChainHead(); }), head) << "the guard's record heads the chain in the call";
    EXPECT_EQ(ChainHead(), head);
    EXPECT_THROW(CallGuarded("X", [] { *gNull = 4; }), EAccessViolation);
    EXPECT_EQ(ChainHead(), head);
    EXPECT_THROW(CallGuarded("X", [] { throw std::out_of_range("plain C++"); }), std::out_of_range);
    EXPECT_EQ(ChainHead(), head);
    EXPECT_THROW(CallGuarded("Outer", [] { CallGuarded("Inner", [] { gZero = 7 / gZero; }); }), EDivByZero);
    EXPECT_EQ(ChainHead(), head);
}

// What Windows checks of a registration record before it calls its handler,
// and what SEHOP checks of the whole chain (Wine checks only the stack limits
// and the alignment): the guard's record keeps the chain valid and ending
// where it ended, and its handler lies in this image.
TEST(FaultGuard, ChainStaysValidForWindowsDispatch) {
    const EXCEPTION_REGISTRATION_RECORD* const outside = ChainEnd();
    ASSERT_NE(outside, nullptr) << "the thread's chain before any guard";
    EXPECT_EQ(CallGuarded("X", [] { return ChainEnd(); }), outside);
    EXPECT_EQ(CallGuarded("Outer", [] { return CallGuarded("Inner", [] { return ChainEnd(); }); }), outside);
    EXPECT_TRUE(CallGuarded("X", [] {
        return InThisImage(reinterpret_cast<const void*>(
            static_cast<const EXCEPTION_REGISTRATION_RECORD*>(ChainHead())->Handler));
    }));
}
#endif

#if defined(DVK_CLOBBERING_UNWIND)
// In this program RtlUnwind returns as Windows' does, with EBX, ESI and EDI
// changed; every case of this file runs so. This one makes sure the stand-in
// was in the way.
TEST(FaultGuard, ContainedFaultsWentThroughAnUnwindThatClobbers) {
    const LONG before = gClobberingUnwinds;
    EXPECT_THROW(CallGuarded("X", [] { *gNull = 5; }), EAccessViolation);
    EXPECT_THROW(CallGuarded("Outer", [] { CallGuarded("Inner", [] { gZero = 7 / gZero; }); }), EDivByZero);
    EXPECT_EQ(gClobberingUnwinds - before, 2);
    EXPECT_FALSE(FaultGuard::Armed());
}
#endif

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
