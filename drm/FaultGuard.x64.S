# The x64 call site of a guarded library call (FaultGuard.cpp). Its unwind
# information names FaultGuardHandler, so the platform's frame-based dispatch
# offers the handler a fault only after every frame inside the call has
# declined it.
#
#   int FaultGuardThunk(void (*fn)(void*) [rcx], void* ctx [rdx], TGuardFrame* guard [r8])
#
# returns 0 when fn returns, and 1 when the handler has unwound a fault to
# FaultGuardLanding.

        .text
        .globl  FaultGuardThunk
        .def    FaultGuardThunk; .scl 2; .type 32; .endef
        .seh_proc FaultGuardThunk
FaultGuardThunk:
        # The callee's home area (32 bytes) and the guard frame's slot; rsp
        # stays 16-byte aligned at the call.
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        .seh_handler FaultGuardHandler, @except
        movq    %r8, 32(%rsp)
        movq    %rcx, %rax
        movq    %rdx, %rcx
        callq   *%rax
        # The return address must not point into the epilogue, or the
        # dispatch would take this frame for one already leaving.
        nop
        xorl    %eax, %eax
        .globl  FaultGuardLanding
FaultGuardLanding:
        # RtlUnwindEx resumes here with rsp at the establisher frame, rax 1
        # and the non-volatile registers as they were at the call.
        addq    $40, %rsp
        ret
        .seh_endproc
