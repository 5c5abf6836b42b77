// Contains hardware faults raised inside a packager library call. The vendor
// library is foreign code: an access violation or a divide by zero inside it
// must reach its caller as an ordinary exception, so the request is answered
// as failed and the window lives on. MinGW has no __try, so the call site
// registers a frame-based handler of its own: a fault is offered to the
// library's own handlers (and to those of the system routines it calls)
// first, and only one that nobody inside the call handled reaches ours. Ours unwinds the library's frames the platform's way and
// resumes at the call site, which throws. Faults outside a guarded call, and
// every software exception, are left to whoever else handles them.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

// A hardware exception other than the two below; also their common base.
class EExternalException : public std::runtime_error {
public:
    EExternalException(const std::string& message, DWORD code) : std::runtime_error(message), nCode(code) {}
    [[nodiscard]] DWORD ExceptionCode() const { return nCode; }

private:
    DWORD nCode;
};

class EAccessViolation : public EExternalException {
public:
    using EExternalException::EExternalException;
};

class EDivByZero : public EExternalException {
public:
    using EExternalException::EExternalException;
};

// What a contained fault left behind: its code and, for an access violation,
// the kind of access (0 read, 1 write, 8 execute) and the address.
struct TFaultInfo {
    DWORD nCode = 0;
    ULONG_PTR nAccess = 0;
    ULONG_PTR nAddress = 0;
};

namespace FaultGuard {
// Runs fn(ctx) with the guard armed on this thread; false after a contained
// fault, which info then describes.
[[nodiscard]] bool Run(void (*fn)(void* ctx), void* ctx, TFaultInfo& info);
// Raises the exception that matches the fault, naming the export.
[[noreturn]] void Throw(const TFaultInfo& info, const char* sExport);
// True while a guarded call runs on this thread.
[[nodiscard]] bool Armed();
// True for the codes that the guard turns into exceptions.
[[nodiscard]] bool IsHardwareFault(DWORD code);
// The message an exception carries, e.g. "Access violation in GetFileHeader_r ...".
[[nodiscard]] std::string Message(const TFaultInfo& info, const char* sExport);
}  // namespace FaultGuard

// Calls call() under the guard; a hardware fault inside it leaves as
// EAccessViolation, EDivByZero or EExternalException naming sExport. The
// unwind runs the library's own termination handlers, but no destructor of
// GCC-built code between here and the fault: call() should do no more than
// the library call itself (no allocation, nothing to destroy).
template <class F>
auto CallGuarded(const char* sExport, F&& call) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    TFaultInfo info;
    if constexpr (std::is_void_v<R>) {
        struct TCtx {
            std::remove_reference_t<F>* call;
        } ctx{&call};
        auto run = [](void* p) { (*static_cast<TCtx*>(p)->call)(); };
        if (!FaultGuard::Run(run, &ctx, info)) FaultGuard::Throw(info, sExport);
    } else {
        struct TCtx {
            std::remove_reference_t<F>* call;
            R result;
        } ctx{&call, R{}};
        auto run = [](void* p) {
            auto* c = static_cast<TCtx*>(p);
            c->result = (*c->call)();
        };
        if (!FaultGuard::Run(run, &ctx, info)) FaultGuard::Throw(info, sExport);
        return ctx.result;
    }
}
