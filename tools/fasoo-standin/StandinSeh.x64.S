# The x64 frame of the stand-in's own handler (StandinSeh.cpp). Its unwind
# information names StandinSehHandler for dispatch and for unwinding.
#
#   void StandinSehThunk(void (*fn)(void*) [rcx], void* ctx [rdx], const TFrameJob* job [r8])

        .text
        .globl  StandinSehThunk
        .def    StandinSehThunk; .scl 2; .type 32; .endef
        .seh_proc StandinSehThunk
StandinSehThunk:
        subq    $40, %rsp
        .seh_stackalloc 40
        .seh_endprologue
        .seh_handler StandinSehHandler, @except, @unwind
        movq    %r8, 32(%rsp)
        movq    %rcx, %rax
        movq    %rdx, %rcx
        callq   *%rax
        nop
        addq    $40, %rsp
        ret
        .seh_endproc
