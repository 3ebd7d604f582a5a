#include "misaligned_call.h"

// EBX holds the call record and ESI the stack pointer to return to; both are
// callee-saved, so they survive the call under test. Locals: -16(%ebp) the
// caller's control word, -20(%ebp) the caller's MXCSR.
asm(R"(
    .text
    .globl _qvfCallMisaligned
    .def _qvfCallMisaligned; .scl 2; .type 32; .endef
_qvfCallMisaligned:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $12, %esp
    movl 8(%ebp), %ebx
    fnstcw -16(%ebp)
    stmxcsr -20(%ebp)
    fninit
    fldcw 12(%ebx)
    ldmxcsr 16(%ebx)
    fnstenv 36(%ebx)
    fldenv 36(%ebx)
    stmxcsr 28(%ebx)
    movl %esp, %esi
    andl $-16, %esp
    subl 8(%ebx), %esp
    subl $12, %esp
    pushl 4(%ebx)
    movl %esp, 24(%ebx)
    call *(%ebx)
    movl %esi, %esp
    movl %eax, 20(%ebx)
    fnstenv 64(%ebx)
    stmxcsr 32(%ebx)
    fninit
    fldcw -16(%ebp)
    ldmxcsr -20(%ebp)
    addl $12, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

// Functions that break the rules on purpose, to show the harness notices:
// one reports the stack pointer it was entered with, the others change the
// control word, change MXCSR, or leave a value on the x87 stack.
asm(R"(
    .text
    .globl _qvfReportEntryStack
    .def _qvfReportEntryStack; .scl 2; .type 32; .endef
_qvfReportEntryStack:
    movl %esp, %eax
    ret

    .globl _qvfSpoilControlWord
    .def _qvfSpoilControlWord; .scl 2; .type 32; .endef
_qvfSpoilControlWord:
    subl $4, %esp
    fnstcw (%esp)
    xorw $0x0C00, (%esp)
    fldcw (%esp)
    addl $4, %esp
    ret

    .globl _qvfSpoilMxcsr
    .def _qvfSpoilMxcsr; .scl 2; .type 32; .endef
_qvfSpoilMxcsr:
    subl $4, %esp
    stmxcsr (%esp)
    xorl $0x6000, (%esp)
    ldmxcsr (%esp)
    addl $4, %esp
    ret

    .globl _qvfSpoilTagWord
    .def _qvfSpoilTagWord; .scl 2; .type 32; .endef
_qvfSpoilTagWord:
    fld1
    ret
)");
