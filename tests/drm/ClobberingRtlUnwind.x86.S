# Makes the program linked with this file see RtlUnwind return as Windows'
# own x86 RtlUnwind does: with EBX, ESI and EDI changed (Windows zeroes them;
# Wine keeps them, so under Wine alone no test could see code that reads them
# afterwards). Test programs only.
#
# The file defines the import slot __imp__RtlUnwind@16 itself. Every call
# through the import, the fault guard's, then reaches the shim, and the
# linker takes nothing for that slot from kernel32's import library. The
# shim calls the real RtlUnwind, looked up on first use, and counts its
# calls so that a test can tell it was in the way.

        .data
        .globl  __imp__RtlUnwind@16
__imp__RtlUnwind@16:
        .long   _ClobberingRtlUnwind@16
        .globl  _gClobberingUnwinds
_gClobberingUnwinds:
        .long   0
realRtlUnwind:
        .long   0

        .section .rdata,"dr"
kernel32Name:
        .asciz  "kernel32.dll"
rtlUnwindName:
        .asciz  "RtlUnwind"

        .text
        .def    _ClobberingRtlUnwind@16; .scl 3; .type 32; .endef
_ClobberingRtlUnwind@16:
        movl    realRtlUnwind, %eax
        testl   %eax, %eax
        jnz     1f
        pushl   $kernel32Name
        call    *__imp__GetModuleHandleA@4
        pushl   $rtlUnwindName
        pushl   %eax
        call    *__imp__GetProcAddress@8
        movl    %eax, realRtlUnwind
1:      # The same four arguments again (each push moves the next one up).
        pushl   16(%esp)
        pushl   16(%esp)
        pushl   16(%esp)
        pushl   16(%esp)
        call    *%eax
        incl    _gClobberingUnwinds
        # An address no code can use, where Windows leaves 0.
        movl    $0xBAADF00D, %ebx
        movl    $0xBAADF00D, %esi
        movl    $0xBAADF00D, %edi
        ret     $16
