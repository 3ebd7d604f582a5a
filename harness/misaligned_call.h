// Calls a cdecl function of one pointer argument on a stack deliberately
// misaligned, with a chosen x87 control word and MXCSR loaded and known values
// in the callee-saved registers, and records what the callee left behind: the
// FPU environment and MXCSR, EBX/ESI/EDI/EBP/ESP, the direction flag and, on
// request, whether the upper halves of the vector registers are in use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvf::harness {

// Values the callee-saved registers hold at the call; a callee that keeps
// the calling convention returns them unchanged.
inline constexpr uint32_t kSentinelEbx = 0x5EB00B1Bu;
inline constexpr uint32_t kSentinelEsi = 0x5E510B1Bu;
inline constexpr uint32_t kSentinelEdi = 0x5ED10B1Bu;
inline constexpr uint32_t kSentinelEbp = 0x5EBD0B1Bu;

inline constexpr uint32_t kDirectionFlag = 1u << 10;  // in EFLAGS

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
  uint32_t ebxAfter;       // the callee-saved registers after the call
  uint32_t esiAfter;
  uint32_t ediAfter;
  uint32_t ebpAfter;
  uint32_t espAfter;       // equals stackAtCall for a cdecl callee
  uint32_t eflagsAfter;
  uint32_t upperCheck;     // nonzero: clear the upper vector state before the
                           // call and read XINUSE before and after (needs AVX
                           // and XGETBV with ECX = 1; see upperStateReadable)
  uint32_t xinuseBefore;   // XINUSE bits 0-31
  uint32_t xinuseAfter;

  uint16_t controlWordBefore() const { return word(envBefore, 0); }
  uint16_t controlWordAfter() const { return word(envAfter, 0); }
  uint16_t tagWordBefore() const { return word(envBefore, 8); }
  uint16_t tagWordAfter() const { return word(envAfter, 8); }
  // XINUSE bit 2: the upper halves of YMM0-7 are not in their initial state.
  bool upperStateLeftInUse() const { return (xinuseAfter & 4u) != 0; }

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
static_assert(offsetof(MisalignedCall, ebxAfter) == 92);
static_assert(offsetof(MisalignedCall, esiAfter) == 96);
static_assert(offsetof(MisalignedCall, ediAfter) == 100);
static_assert(offsetof(MisalignedCall, ebpAfter) == 104);
static_assert(offsetof(MisalignedCall, espAfter) == 108);
static_assert(offsetof(MisalignedCall, eflagsAfter) == 112);
static_assert(offsetof(MisalignedCall, upperCheck) == 116);
static_assert(offsetof(MisalignedCall, xinuseBefore) == 120);
static_assert(offsetof(MisalignedCall, xinuseAfter) == 124);

// x87 control word and MXCSR set-ups a host may call with: its compiler's
// defaults and a deliberately unusual one.
struct FpuSetup {
  const char* what;
  uint16_t controlWord;
  uint32_t mxcsr;
};
inline constexpr FpuSetup kFpuSetups[] = {
    {"x87 extended precision, default MXCSR", 0x037F, 0x1F80},
    {"x87 double precision (other compilers' default)", 0x027F, 0x1F80},
    {"x87 single precision rounding to zero, MXCSR flush-to-zero rounding to zero", 0x0C7F, 0xFF80},
};

// A call record for fn(argument) on a stack misaligned by `misalignment`
// bytes under the FPU set-up; the results are filled in by the call.
inline MisalignedCall misalignedCall(const void* fn, void* argument, uint32_t misalignment, const FpuSetup& fpu) {
  MisalignedCall call{};
  call.function = fn;
  call.argument = argument;
  call.misalignment = misalignment;
  call.controlWord = fpu.controlWord;
  call.mxcsr = fpu.mxcsr;
  return call;
}

// Makes the call described by call and fills in its results. The caller's own
// registers, x87 control word and MXCSR are restored afterwards; the x87 stack
// is reset and the direction flag cleared. One call at a time per process (the
// record's address is kept in a static while the callee runs).
extern "C" void qvfCallMisaligned(MisalignedCall* call);

// True when this CPU and system let the upper vector state be cleared and
// read (AVX, OS-enabled YMM state, XINUSE).
bool upperStateReadable();

// Rule breakers for testing the harness itself (cdecl, no arguments).
extern "C" uint32_t qvfReportEntryStack();  // ESP on entry (return address on top)
extern "C" void qvfSpoilControlWord();      // flips the rounding-control bits
extern "C" void qvfSpoilMxcsr();            // flips MXCSR's rounding-control bits
extern "C" void qvfSpoilTagWord();          // leaves 1.0 on the x87 stack

}  // namespace qvf::harness
