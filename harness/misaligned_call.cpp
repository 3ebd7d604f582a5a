#include "harness/misaligned_call.h"

#include <cpuid.h>

// The callee gets sentinel values in EBX, ESI, EDI and EBP, so nothing of the
// harness may live in a register across the call: the record's address and
// the harness's frame pointer wait in statics, and ECX (caller-saved) carries
// the record afterwards. Locals: -16(%ebp) the caller's control word,
// -20(%ebp) the caller's MXCSR; ESP is EBP - 24 below the saved registers.
asm(R"(
    .data
    .p2align 2
_qvfCallRecord:
    .long 0
_qvfCallFrame:
    .long 0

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
    movl %ebx, _qvfCallRecord
    movl %ebp, _qvfCallFrame
    andl $-16, %esp
    subl 8(%ebx), %esp
    subl $12, %esp
    pushl 4(%ebx)
    movl %esp, 24(%ebx)
    cmpl $0, 116(%ebx)
    je 1f
    vzeroupper
    movl $1, %ecx
    xgetbv
    movl %eax, 120(%ebx)
1:
    movl (%ebx), %eax
    movl $0x5EB00B1B, %ebx
    movl $0x5E510B1B, %esi
    movl $0x5ED10B1B, %edi
    movl $0x5EBD0B1B, %ebp
    cld
    call *%eax
    movl _qvfCallRecord, %ecx
    movl %eax, 20(%ecx)
    movl %ebx, 92(%ecx)
    movl %esi, 96(%ecx)
    movl %edi, 100(%ecx)
    movl %ebp, 104(%ecx)
    movl %esp, 108(%ecx)
    pushfl
    popl 112(%ecx)
    cld
    movl %ecx, %ebx
    cmpl $0, 116(%ebx)
    je 2f
    movl $1, %ecx
    xgetbv
    movl %eax, 124(%ebx)
2:
    fnstenv 64(%ebx)
    stmxcsr 32(%ebx)
    fninit
    movl _qvfCallFrame, %ebp
    leal -24(%ebp), %esp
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

namespace qvf::harness {

bool upperStateReadable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool avx = (ecx >> 28) & 1, osxsave = (ecx >> 27) & 1;
  if (!avx || !osxsave) return false;
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6u) != 6u) return false;  // SSE and YMM state enabled by the system
  if (__get_cpuid_max(0, nullptr) < 0xD) return false;
  __cpuid_count(0xD, 1, eax, ebx, ecx, edx);
  return (eax >> 2) & 1;  // XGETBV with ECX = 1 (XINUSE)
}

}  // namespace qvf::harness
