// Calls a cdecl function of one pointer argument on a stack deliberately
// misaligned, with a chosen x87 control word and MXCSR loaded, and records the
// FPU environment and MXCSR right before and right after the call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvf::test {

struct MisalignedCall {
  const void* function;    // cdecl, one pointer argument (extra one ignored by
                           // functions without arguments)
  void* argument;
  uint32_t misalignment;   // ESP at the call is 16n - misalignment
  uint32_t controlWord;    // x87 control word loaded before the call
  uint32_t mxcsr;          // MXCSR loaded before the call
  uint32_t result;         // EAX after the call
  uint32_t stackAtCall;    // ESP at the call instruction, argument on top
  uint32_t mxcsrBefore;
  uint32_t mxcsrAfter;
  uint8_t envBefore[28];   // FNSTENV images (32-bit protected-mode layout)
  uint8_t envAfter[28];

  uint16_t controlWordBefore() const { return word(envBefore, 0); }
  uint16_t controlWordAfter() const { return word(envAfter, 0); }
  uint16_t tagWordBefore() const { return word(envBefore, 8); }
  uint16_t tagWordAfter() const { return word(envAfter, 8); }

 private:
  static uint16_t word(const uint8_t* env, int offset) {
    return static_cast<uint16_t>(env[offset] | (env[offset + 1] << 8));
  }
};

static_assert(offsetof(MisalignedCall, misalignment) == 8);
static_assert(offsetof(MisalignedCall, controlWord) == 12);
static_assert(offsetof(MisalignedCall, mxcsr) == 16);
static_assert(offsetof(MisalignedCall, result) == 20);
static_assert(offsetof(MisalignedCall, stackAtCall) == 24);
static_assert(offsetof(MisalignedCall, mxcsrBefore) == 28);
static_assert(offsetof(MisalignedCall, mxcsrAfter) == 32);
static_assert(offsetof(MisalignedCall, envBefore) == 36);
static_assert(offsetof(MisalignedCall, envAfter) == 64);

// Makes the call described by call and fills in its results. The caller's own
// x87 control word and MXCSR are restored afterwards; the x87 stack is reset.
extern "C" void qvfCallMisaligned(MisalignedCall* call);

// Rule breakers for testing the harness itself (cdecl, no arguments).
extern "C" uint32_t qvfReportEntryStack();  // ESP on entry (return address on top)
extern "C" void qvfSpoilControlWord();      // flips the rounding-control bits
extern "C" void qvfSpoilMxcsr();            // flips MXCSR's rounding-control bits
extern "C" void qvfSpoilTagWord();          // leaves 1.0 on the x87 stack

}  // namespace qvf::test
