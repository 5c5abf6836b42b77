// x86 links a registration record into the thread's chain at fs:0 for the
// length of a call; x64 calls through a thunk (StandinSeh.x64.S) whose unwind
// information names the handler, for dispatch and for unwinding.
#include "StandinSeh.h"

#include <windows.h>

#include <cstdint>

#include "StandinLog.h"

namespace standin {

namespace {

// What the handler of one frame does; reached from the frame it guards.
struct TFrameJob {
    bool fixRead = false;          // take an access violation at kUnmapped
    const char* unwindLine = nullptr;  // append to the call log when unwound
};

// The first 64 KiB of the address space are never mapped.
constexpr std::uintptr_t kUnmapped = 0x10;
const volatile int gHandled = kHandledValue;

EXCEPTION_DISPOSITION Handle(const EXCEPTION_RECORD* rec, const TFrameJob& job, CONTEXT* ctx) {
    if (rec->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        if (job.unwindLine) LogCall(job.unwindLine);
        return ExceptionContinueSearch;
    }
    if (job.fixRead && rec->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && rec->NumberParameters >= 2 &&
        rec->ExceptionInformation[1] == kUnmapped) {
        // The faulting read takes its address from the accumulator (below).
#if defined(__i386__)
        ctx->Eax = reinterpret_cast<DWORD>(&gHandled);
#else
        ctx->Rax = reinterpret_cast<DWORD64>(&gHandled);
#endif
        return ExceptionContinueExecution;
    }
    return ExceptionContinueSearch;
}

#if defined(__i386__)

struct TFrameRecord {
    EXCEPTION_REGISTRATION_RECORD reg;  // first: the dispatcher hands its address back
    const TFrameJob* job;
};

EXCEPTION_DISPOSITION NTAPI FrameHandler(EXCEPTION_RECORD* rec, void* frame, CONTEXT* ctx, void*) {
    return Handle(rec, *static_cast<TFrameRecord*>(frame)->job, ctx);
}

void* ChainHead() {
    void* head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetChainHead(void* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

// An unwind past this frame takes the record off the chain itself.
void CallWithHandler(void (*fn)(void*), void* ctx, const TFrameJob& job) {
    TFrameRecord record{};
    record.reg.Handler = FrameHandler;
    record.job = &job;
    record.reg.Next = static_cast<EXCEPTION_REGISTRATION_RECORD*>(ChainHead());
    SetChainHead(&record.reg);
    try {
        fn(ctx);
    } catch (...) {
        SetChainHead(record.reg.Next);
        throw;
    }
    SetChainHead(record.reg.Next);
}

#else

}  // namespace

// StandinSeh.x64.S: calls fn(ctx) with the job's address in its frame, 32
// bytes above its stack pointer after the prologue (the establisher frame).
extern "C" void StandinSehThunk(void (*fn)(void*), void* ctx, const TFrameJob* job);

extern "C" EXCEPTION_DISPOSITION NTAPI StandinSehHandler(EXCEPTION_RECORD* rec, void* frame, CONTEXT* ctx, void*) {
    return Handle(rec, **reinterpret_cast<const TFrameJob**>(static_cast<char*>(frame) + 32), ctx);
}

namespace {

void CallWithHandler(void (*fn)(void*), void* ctx, const TFrameJob& job) { StandinSehThunk(fn, ctx, &job); }

#endif

// The read is written out so that the faulting instruction takes its address
// from the accumulator, which the handler can point elsewhere.
void ReadUnmapped(void* out) {
    int value;
    __asm__ volatile("movl (%1), %0" : "=r"(value) : "a"(kUnmapped) : "memory");
    *static_cast<int*>(out) = value;
}

}  // namespace

int ReadThroughOwnHandler() {
    TFrameJob job;
    job.fixRead = true;
    int value = 0;
    CallWithHandler(ReadUnmapped, &value, job);
    return value;
}

void CallWithUnwindLog(void (*fn)(void*), void* ctx, const char* line) {
    TFrameJob job;
    job.unwindLine = line;
    CallWithHandler(fn, ctx, job);
}

}  // namespace standin
