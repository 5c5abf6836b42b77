// Fault containment for calls into the packager library (see FaultGuard.h).
//
// The handler lives in our own frame at the call site, a thunk in assembly on
// both widths: on x86 (FaultGuard.x86.S) an exception registration record at
// the head of the thread's chain (fs:0) for the length of the call, on x64
// (FaultGuard.x64.S) unwind information that names the handler. The platform's dispatch walks the frames
// from the fault outwards, so the library's handlers, and those of the
// system routines it calls (IsBadReadPtr and the like), see a fault before
// we do. A fault that reaches us is unwound the platform's way (RtlUnwind,
// RtlUnwindEx), which runs the library's __finally blocks and destructors,
// and the call site is resumed with the fault recorded; it then throws an
// ordinary C++ exception through our own frames only. The handler itself
// neither allocates nor throws: it runs inside the dispatcher.
#include "drm/FaultGuard.h"

#include <cstdio>

namespace {

// The floating-point modes at the call. A fault abandons the library's frames
// with whatever they left on the x87 stack, and no unwind resets it.
struct TFpuState {
    unsigned short control = 0;
    unsigned int mxcsr = 0;
};

// Without SSE there is no MXCSR; every x64 processor has it. Asked while the
// program starts, not in a function-local static: the first use of such a
// static starts the threading runtime's locks (a handful of system calls in
// every one-shot run).
#if defined(__i386__)
const bool MxcsrPresent = ::IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE) != FALSE;
#endif

bool HasMxcsr() {
#if defined(__i386__)
    return MxcsrPresent;
#else
    return true;
#endif
}

void SaveFpu(TFpuState& state) {
    __asm__ volatile("fnstcw %0" : "=m"(state.control));
    if (HasMxcsr()) __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
}

// Empties the x87 stack, clears pending exceptions and puts the modes back.
void ResetFpu(const TFpuState& state) {
    __asm__ volatile("fninit\n\tfldcw %0" : : "m"(state.control));
    if (HasMxcsr()) __asm__ volatile("ldmxcsr %0" : : "m"(state.mxcsr));
}

struct TGuardFrame {
    TFaultInfo* out;
    TFpuState fpu;
};

// Takes a fault that is ours: a hardware fault offered for handling (not an
// unwind pass) inside a guarded call.
bool TakeFault(const EXCEPTION_RECORD* rec, TFaultInfo& out) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return false;
    if (!FaultGuard::IsHardwareFault(rec->ExceptionCode)) return false;
    out.nCode = rec->ExceptionCode;
    if (rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2) {
        out.nAccess = rec->ExceptionInformation[0];
        out.nAddress = rec->ExceptionInformation[1];
    }
    return true;
}

// How many guarded calls are running on this thread; only for Armed(). A raw
// TLS slot: emulated thread_local may allocate on first use. Taken while the
// program starts, for the reason above.
const DWORD DepthSlotIndex = ::TlsAlloc();

DWORD DepthSlot() { return DepthSlotIndex; }

void AddDepth(int delta) {
    const DWORD slot = DepthSlot();
    if (slot == TLS_OUT_OF_INDEXES) return;
    const auto depth = reinterpret_cast<INT_PTR>(::TlsGetValue(slot));
    ::TlsSetValue(slot, reinterpret_cast<void*>(depth + delta));
}

// Holds the depth for the length of one guarded call, on every way out.
class TDepth {
public:
    TDepth() { AddDepth(1); }
    ~TDepth() { AddDepth(-1); }
    TDepth(const TDepth&) = delete;
    TDepth& operator=(const TDepth&) = delete;
};

}  // namespace

// FaultGuard.x86.S, FaultGuard.x64.S: calls fn(ctx) with the handler
// registered in its frame; 0 when fn returns, 1 when the handler has brought
// a contained fault back to it.
extern "C" int FaultGuardThunk(void (*fn)(void*), void* ctx, TGuardFrame* guard);

#if defined(__i386__)

// Unwinds to the thunk's record and resumes the thunk; relies on no register
// that RtlUnwind may change, so no optimisation level here can break it.
extern "C" [[noreturn]] void FaultGuardUnwind(void* record, EXCEPTION_RECORD* rec);

// Named by the thunk's record, which is the establisher frame; the thunk
// keeps the guard frame's address 8 bytes into it.
extern "C" EXCEPTION_DISPOSITION NTAPI FaultGuardHandler(EXCEPTION_RECORD* rec, void* frame, CONTEXT*, void*) {
    TGuardFrame* guard = *reinterpret_cast<TGuardFrame**>(static_cast<char*>(frame) + 8);
    if (!TakeFault(rec, *guard->out)) return ExceptionContinueSearch;
    FaultGuardUnwind(frame, rec);
}

namespace {

void* ChainHead() {
    void* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(void* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

bool CallWithHandler(void (*fn)(void*), void* ctx, TGuardFrame& guard) {
    void* const head = ChainHead();
    try {
        return FaultGuardThunk(fn, ctx, &guard) == 0;
    } catch (...) {
        SetChainHead(head);  // a C++ exception leaves with the chain as it was
        throw;
    }
}

#elif defined(__x86_64__)

// Where the thunk resumes after RtlUnwindEx.
extern "C" void FaultGuardLanding();

// Named by the thunk's unwind information. With no frame register the
// establisher frame is the thunk's stack pointer after its prologue, and the
// thunk keeps the guard frame's address 32 bytes above it.
extern "C" EXCEPTION_DISPOSITION NTAPI FaultGuardHandler(EXCEPTION_RECORD* rec, void* frame, CONTEXT*,
                                                         void* dispatcher) {
    TGuardFrame* guard = *reinterpret_cast<TGuardFrame**>(static_cast<char*>(frame) + 32);
    if (!TakeFault(rec, *guard->out)) return ExceptionContinueSearch;
    const auto* dc = static_cast<DISPATCHER_CONTEXT*>(dispatcher);
    // Unwinds to the thunk's frame and resumes at the landing with rax = 1.
    ::RtlUnwindEx(frame, reinterpret_cast<void*>(&FaultGuardLanding), rec, reinterpret_cast<void*>(1),
                  dc->ContextRecord, dc->HistoryTable);
    return ExceptionContinueSearch;
}

namespace {

bool CallWithHandler(void (*fn)(void*), void* ctx, TGuardFrame& guard) { return FaultGuardThunk(fn, ctx, &guard) == 0; }

#else
#error "fault containment is written for x86 and x64"
#endif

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

bool Armed() {
    const DWORD slot = DepthSlot();
    return slot != TLS_OUT_OF_INDEXES && ::TlsGetValue(slot) != nullptr;
}

bool Run(void (*fn)(void* ctx), void* ctx, TFaultInfo& info) {
    TGuardFrame guard{};
    guard.out = &info;
    SaveFpu(guard.fpu);
    const TDepth depth;
    if (CallWithHandler(fn, ctx, guard)) return true;
    ResetFpu(guard.fpu);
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
