# The x86 call site of a guarded library call (FaultGuard.cpp), and the way
# back to it after a contained fault. Both are assembly so that no compiler
# choice can make the way back read a register that Windows' RtlUnwind does
# not keep: it returns with EBX, ESI and EDI changed (zeroed), where Wine's
# keeps them, so a test under Wine alone could never see such a read.
#
#   int FaultGuardThunk(void (*fn)(void*), void* ctx, TGuardFrame* guard)   cdecl
#
# calls fn(ctx) with a registration record of its own at the head of the
# thread's exception chain (fs:0) and returns 0 when fn returns, 1 when
# FaultGuardUnwind has brought a contained fault back. The frame, from the
# record up (the record's address is the establisher frame that the
# dispatcher hands the handler):
#
#   record+0   Next      the chain's head before the call
#   record+4   Handler   _FaultGuardHandler@16 (FaultGuard.cpp)
#   record+8   guard     the guard frame, read by the handler
#   record+12  edi, esi, ebx   the caller's, restored on both ways out
#   record+24  ebp       the caller's; the thunk's EBP points here
#
# The record lies inside the stack, 4-aligned, below every record that was
# registered before it, and links the chain's old head unchanged: what
# Windows' dispatcher and SEHOP's chain check require of it.

        .set    RECORD_TO_EBP, 24

        .text
        .globl  _FaultGuardThunk
        .def    _FaultGuardThunk; .scl 2; .type 32; .endef
_FaultGuardThunk:
        .cfi_startproc
        pushl   %ebp
        .cfi_def_cfa_offset 8
        .cfi_offset %ebp, -8
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %ebx
        .cfi_offset %ebx, -12
        pushl   %esi
        .cfi_offset %esi, -16
        pushl   %edi
        .cfi_offset %edi, -20
        pushl   16(%ebp)                # guard
        pushl   $_FaultGuardHandler@16
        pushl   %fs:0
        movl    %esp, %fs:0             # the record heads the chain
        andl    $-16, %esp              # GCC-built callees expect a 16-byte aligned call
        subl    $12, %esp
        pushl   12(%ebp)                # ctx
        call    *8(%ebp)
        # A C++ exception leaving fn passes through here by its unwind
        # information above; the caller's catch puts the chain back.
        xorl    %eax, %eax
_FaultGuardLanding:
        # EBP is this frame's again on both ways here; nothing else is
        # trusted after a fault.
        movl    -RECORD_TO_EBP(%ebp), %ecx
        movl    %ecx, %fs:0             # the chain as it was before the call
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc

# void FaultGuardUnwind(void* record, EXCEPTION_RECORD* rec)   cdecl, never returns
#
# Called by the handler for a fault it takes: unwinds every record above
# ours (the library's __finally blocks and destructors run, and the
# dispatcher's own record goes), then resumes the thunk at its landing with
# 1. After RtlUnwind only ESP is relied on: the arguments are read again
# from the stack, and the thunk's registers come from its own frame.
        .globl  _FaultGuardUnwind
        .def    _FaultGuardUnwind; .scl 2; .type 32; .endef
_FaultGuardUnwind:
        pushl   $0                      # ReturnValue
        pushl   12(%esp)                # ExceptionRecord: rec
        pushl   $1f                     # TargetIp, as the C run-time passes it
        pushl   16(%esp)                # TargetFrame: record
        call    *__imp__RtlUnwind@16    # stdcall: ESP is back at our arguments
1:      movl    4(%esp), %ecx           # record
        leal    RECORD_TO_EBP(%ecx), %ebp
        movl    %ecx, %esp              # drop the handler's and dispatcher's frames
        movl    $1, %eax
        jmp     _FaultGuardLanding
