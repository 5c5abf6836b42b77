// Fault containment for calls into the packager library (see FaultGuard.h).
//
// The vectored handler runs before any frame-based handler, on the faulting
// thread's own stack, below the library's frames. It leaves by
// __builtin_longjmp to the guarded call site, abandoning the library's frames
// and the dispatcher's; the call site then throws an ordinary C++ exception
// through our own frames only, which every unwinder can walk. The guard state
// lives in a raw TLS slot because the handler must not allocate, and emulated
// thread_local may allocate on first use.
#include "drm/FaultGuard.h"

#include <float.h>

#include <cstdio>

namespace {

struct TGuardFrame {
    void* jmp[5];  // __builtin_setjmp's buffer
    TGuardFrame* prev;
    TFaultInfo* out;
#if defined(__i386__)
    // The x86 exception chain lives in the stack frames that the jump
    // abandons; it is put back as it was when the guard was armed.
    void* sehChain;
#endif
};

#if defined(__i386__)
// The head of the chain is the first word of the thread's TEB, at fs:0.
void* SehChain() {
    void* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}
void SetSehChain(void* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }
#endif

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* ep);

DWORD GuardSlot() {
    static const DWORD slot = [] {
        const DWORD s = ::TlsAlloc();
        if (s != TLS_OUT_OF_INDEXES) ::AddVectoredExceptionHandler(1, FaultHandler);
        return s;
    }();
    return slot;
}

TGuardFrame* CurrentFrame() {
    const DWORD slot = GuardSlot();
    return slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<TGuardFrame*>(::TlsGetValue(slot));
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* ep) {
    // Every exception of the process passes here, debug output and C++
    // exceptions included; TlsGetValue must not change their last error.
    const DWORD lastError = ::GetLastError();
    TGuardFrame* frame = CurrentFrame();
    const EXCEPTION_RECORD* rec = ep->ExceptionRecord;
    // Not inside a library call, or not a hardware fault: not ours.
    if (!frame || !FaultGuard::IsHardwareFault(rec->ExceptionCode)) {
        ::SetLastError(lastError);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    frame->out->nCode = rec->ExceptionCode;
    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2) {
        frame->out->nAccess = rec->ExceptionInformation[0];
        frame->out->nAddress = rec->ExceptionInformation[1];
    }
    __builtin_longjmp(frame->jmp, 1);
}

bool IsFloatFault(DWORD code) {
    switch (code) {
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
        case STATUS_FLOAT_MULTIPLE_FAULTS:
        case STATUS_FLOAT_MULTIPLE_TRAPS:
            return true;
        default:
            return false;
    }
}

const char* FaultName(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION: return "Access violation";
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return "Integer divide by zero";
        case EXCEPTION_INT_OVERFLOW: return "Integer overflow";
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "Array bounds exceeded";
        case EXCEPTION_DATATYPE_MISALIGNMENT: return "Datatype misalignment";
        case EXCEPTION_ILLEGAL_INSTRUCTION: return "Illegal instruction";
        case EXCEPTION_PRIV_INSTRUCTION: return "Privileged instruction";
        case EXCEPTION_IN_PAGE_ERROR: return "In-page error";
        default: return IsFloatFault(code) ? "Floating-point exception" : "External exception";
    }
}

}  // namespace

namespace FaultGuard {

bool IsHardwareFault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_IN_PAGE_ERROR:
            return true;
        // A stack overflow is left out: going on would need the stack's guard
        // page put back first.
        default:
            return IsFloatFault(code);
    }
}

bool Armed() { return CurrentFrame() != nullptr; }

// Kept out of line: __builtin_setjmp's receiver must stay in this frame.
__attribute__((noinline)) bool Run(void (*fn)(void* ctx), void* ctx, TFaultInfo& info) {
    const DWORD slot = GuardSlot();
    if (slot == TLS_OUT_OF_INDEXES) {
        fn(ctx);
        return true;
    }
    TGuardFrame frame{};
    frame.prev = static_cast<TGuardFrame*>(::TlsGetValue(slot));
    frame.out = &info;
#if defined(__i386__)
    frame.sehChain = SehChain();
#endif
    if (__builtin_setjmp(frame.jmp) == 0) {
        ::TlsSetValue(slot, &frame);
        try {
            fn(ctx);
        } catch (...) {
            ::TlsSetValue(slot, frame.prev);  // a C++ exception leaves disarmed, unchanged
            throw;
        }
        ::TlsSetValue(slot, frame.prev);
        return true;
    }
    // Back from the handler: everything is read again through the slot, as
    // registers hold nothing reliable after the jump.
    TGuardFrame* jumped = CurrentFrame();
    ::TlsSetValue(GuardSlot(), jumped->prev);
#if defined(__i386__)
    SetSehChain(jumped->sehChain);
#endif
    if (IsFloatFault(jumped->out->nCode)) _clearfp();  // or the next x87 instruction faults again
    return false;
}

std::string Message(const TFaultInfo& info, const char* sExport) {
    char text[160];
    if (info.nCode == EXCEPTION_ACCESS_VIOLATION) {
        const char* access = info.nAccess == 1 ? "write of" : info.nAccess == 8 ? "execution at" : "read of";
        std::snprintf(text, sizeof text, "Access violation in %s (exception code 0x%08lX, %s address 0x%p)", sExport,
                      static_cast<unsigned long>(info.nCode), access, reinterpret_cast<void*>(info.nAddress));
    } else {
        std::snprintf(text, sizeof text, "%s in %s (exception code 0x%08lX)", FaultName(info.nCode), sExport,
                      static_cast<unsigned long>(info.nCode));
    }
    return text;
}

void Throw(const TFaultInfo& info, const char* sExport) {
    const std::string message = Message(info, sExport);
    switch (info.nCode) {
        case EXCEPTION_ACCESS_VIOLATION: throw EAccessViolation(message, info.nCode);
        case EXCEPTION_INT_DIVIDE_BY_ZERO: throw EDivByZero(message, info.nCode);
        default: throw EExternalException(message, info.nCode);
    }
}

}  // namespace FaultGuard
