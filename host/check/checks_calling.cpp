// Calling safety: every export and entry point, in the host's order, called
// on stacks misaligned by 4, 8 and 12 bytes under three FPU set-ups, as hosts
// built by other compilers call them. What the callee leaves behind is
// compared with what the calling convention promises the caller.
#include <vector>

#include "host/check/checks.h"
#include "host/common/console.h"
#include "host/common/crash_report.h"
#include "harness/misaligned_call.h"

namespace qvf::host {
namespace {

using namespace qvf::harness;

// Each check runs the whole call sequence once per misalignment and FPU set-up, loading the
// plug-in afresh for each combination.
const uint32_t kMisalignments[] = {4, 8, 12};

// What the calls left behind, per concern; the first finding of each is kept.
struct Findings {
  // The first message about EBX, ESI, EDI, EBP, ESP or the direction flag, over all calls; empty
  // means every call kept them.
  std::string registers;
  // The first x87 control word, x87 tag word or MXCSR change over all calls; empty means none.
  std::string fpu;
  // Calls whose upper vector state was looked at, counted over all entry points.
  int upperChecked = 0;
  // Per entry point: called with the upper state checked, and left it in use
  // every time (a stray page fault can mark the state in use once; a missing
  // VZEROUPPER does so after every call).
  std::vector<std::string> upperNames;
  // Parallel to upperNames: upperCalls counts the checked calls of each name, upperDirty those
  // that left the upper state in use.
  std::vector<int> upperCalls;
  std::vector<int> upperDirty;
  // Set once ShowSettings has been called; calledWhat then names all six entry points instead of
  // giving noDisplayReason.
  bool showSettingsCalled = false;
  std::string noDisplayReason;
};

// Indexed by the two-bit precision field of the x87 control word (bits 8 and 9).
const char* const kX87Precision[] = {"single (24 bits)", "reserved", "double (53 bits)", "extended (64 bits)"};
// Indexed by the two-bit rounding field, which has the same encoding in the x87 control word (bits
// 10-11) and in MXCSR (bits 13-14).
const char* const kRounding[] = {"to nearest", "down", "up", "toward zero"};
// In bit order from `shift`: invalid first, precision sixth, the same order for the x87 masks, the
// MXCSR flags and the MXCSR masks.
const char* const kExceptionNames[] = {"invalid", "denormal", "divide-by-zero", "overflow", "underflow", "precision"};

// The exceptions whose bits (from `shift` on) differ: "invalid, overflow".
std::string exceptionList(uint32_t before, uint32_t after, int shift) {
  std::string list;
  for (int i = 0; i < 6; ++i) {
    // E.g. before 0x037F, after 0x037A, shift 0: the XOR is 0x05, bits 0 and 2, giving "invalid,
    // divide-by-zero".
    if (((before ^ after) >> (shift + i) & 1u) != 0) list += std::string(list.empty() ? "" : ", ") + kExceptionNames[i];
  }
  return list;
}

// A two-bit field (from bit `shift` on) that differs, in words:
// "rounding to nearest -> toward zero".
std::string fieldChange(const char* what, const char* const (&names)[4], uint32_t before, uint32_t after, int shift) {
  // E.g. rounding with before 0x037F, after 0x0F7F and shift 10: (0x037F >> 10) & 3 is 0, "to
  // nearest"; (0x0F7F >> 10) & 3 is 3, "toward zero".
  return std::string(what) + " " + names[(before >> shift) & 3] + " -> " + names[(after >> shift) & 3];
}

// Which settings of the x87 control word differ, in words.
std::string controlWordChanges(uint16_t before, uint16_t after) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  // 0x0300 selects the precision field and 0x0C00 the rounding field; the masks in bits 0-5 are
  // compared by exceptionList.
  if (((before ^ after) & 0x0300) != 0) add(fieldChange("precision", kX87Precision, before, after, 8));
  if (((before ^ after) & 0x0C00) != 0) add(fieldChange("rounding", kRounding, before, after, 10));
  const std::string exceptions = exceptionList(before, after, 0);
  if (!exceptions.empty()) add("exception masks changed (" + exceptions + ")");
  // 0x0F3F covers the masks, precision and rounding; a change anywhere else in the 16 bits, such
  // as bit 6 or bit 12, is only called "other bits".
  if (((before ^ after) & ~0x0F3Fu & 0xFFFFu) != 0) add("other bits");
  return text;
}

// Which settings of MXCSR differ, in words.
std::string mxcsrChanges(uint32_t before, uint32_t after) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  // 0x6000 is the rounding field (bits 13-14), 0x8000 flush-to-zero (bit 15) and 0x0040
  // denormals-are-zero (bit 6).
  if (((before ^ after) & 0x6000) != 0) add(fieldChange("rounding", kRounding, before, after, 13));
  if (((before ^ after) & 0x8000) != 0) add(std::string("flush-to-zero (FTZ) ") + ((after & 0x8000) ? "on" : "off"));
  if (((before ^ after) & 0x0040) != 0) add(std::string("denormals-are-zero (DAZ) ") + ((after & 0x0040) ? "on" : "off"));
  // Masks sit in bits 7-12 and the sticky exception flags in bits 0-5, so a callee whose
  // arithmetic raised a flag shows up in the second list.
  const std::string masks = exceptionList(before, after, 7);
  if (!masks.empty()) add("exception masks changed (" + masks + ")");
  const std::string flags = exceptionList(before, after, 0);
  if (!flags.empty()) add("exception flags changed (" + flags + ")");
  return text;
}

void noteUpper(Findings& findings, const char* name, bool dirty) {
  size_t i = 0;
  while (i < findings.upperNames.size() && findings.upperNames[i] != name) ++i;
  if (i == findings.upperNames.size()) {
    findings.upperNames.push_back(name);
    findings.upperCalls.push_back(0);
    findings.upperDirty.push_back(0);
  }
  // After the search or the append, i indexes the slot of `name`.
  ++findings.upperCalls[i];
  if (dirty) ++findings.upperDirty[i];
  ++findings.upperChecked;
}

uint32_t call(Findings& findings, const char* name, const void* function, void* argument, uint32_t misalignment,
              const FpuSetup& fpu, bool upper) {
  // The step is announced before the call, so a crash inside the callee is reported with this
  // name, misalignment and FPU set-up.
  checkStep(format("%s on a stack misaligned by %lu bytes, %s", name, static_cast<unsigned long>(misalignment),
                   fpu.what));
  MisalignedCall record = misalignedCall(function, argument, misalignment, fpu);
  record.upperCheck = upper ? 1 : 0;
  {
    // The mark covers only the call itself, so the crash report blames the plug-in just while its
    // code runs.
    PluginCall mark(name);
    qvfCallMisaligned(&record);
  }
  const std::string where = format(" by %s (stack misaligned by %lu)", name, static_cast<unsigned long>(misalignment));
  struct Register {
    const char* name;
    uint32_t expected, found;
  };
  // EBX, ESI, EDI and EBP must come back holding the sentinels they were given; ESP must come back
  // to the value it had at the call.
  const Register registers[] = {{"EBX", kSentinelEbx, record.ebxAfter},
                                {"ESI", kSentinelEsi, record.esiAfter},
                                {"EDI", kSentinelEdi, record.ediAfter},
                                {"EBP", kSentinelEbp, record.ebpAfter},
                                {"ESP", record.stackAtCall, record.espAfter}};
  for (const Register& r : registers) {
    // Only the first mismatch over every register and call is kept; later findings never overwrite
    // it.
    if (r.found != r.expected && findings.registers.empty()) {
      findings.registers = format("%s changed%s: 0x%08lX before, 0x%08lX after", r.name, where.c_str(),
                                  static_cast<unsigned long>(r.expected), static_cast<unsigned long>(r.found));
      // A callee that removes its own argument from the stack is stdcall.
      if (r.found == r.expected + 4 && std::string(r.name) == "ESP") {
        findings.registers += format("; hint: %s removed its 4-byte argument from the stack, as a stdcall function "
                                     "does: declare it cdecl (__cdecl, not WINAPI, CALLBACK or __stdcall)",
                                     name);
      }
    }
  }
  // A set direction flag is recorded only when no register finding exists yet, so it never hides
  // an earlier register message.
  if ((record.eflagsAfter & kDirectionFlag) != 0 && findings.registers.empty()) {
    findings.registers = "direction flag left set" + where;
  }
  // Per call, the control word takes precedence over the tag word and the tag word over MXCSR; as
  // with registers, only the first finding ever is kept.
  if (findings.fpu.empty()) {
    if (record.controlWordAfter() != record.controlWordBefore()) {
      findings.fpu = format("x87 control word changed%s: 0x%04X before, 0x%04X after (%s); hint: save the control "
                            "word on entry and restore it before returning",
                            where.c_str(), record.controlWordBefore(), record.controlWordAfter(),
                            controlWordChanges(record.controlWordBefore(), record.controlWordAfter()).c_str());
    } else if (record.tagWordAfter() != record.tagWordBefore()) {
      findings.fpu = format("x87 tag word changed%s: 0x%04X before, 0x%04X after (values left on the x87 stack)",
                            where.c_str(), record.tagWordBefore(), record.tagWordAfter());
    } else if (record.mxcsrAfter != record.mxcsrBefore) {
      findings.fpu = format("MXCSR changed%s: 0x%04lX before, 0x%04lX after (%s); hint: save MXCSR on entry and "
                            "restore it before returning",
                            where.c_str(), static_cast<unsigned long>(record.mxcsrBefore),
                            static_cast<unsigned long>(record.mxcsrAfter),
                            mxcsrChanges(record.mxcsrBefore, record.mxcsrAfter).c_str());
    }
  }
  // Upper state is tallied per entry point name only when the CPU can report it; otherwise the
  // upper lists stay empty.
  if (upper) noteUpper(findings, name, record.upperStateLeftInUse());
  return record.result;
}

template <class Fn>
const void* address(Fn fn) {
  return reinterpret_cast<const void*>(fn);
}

// Runs the whole sequence for every misalignment and FPU set-up.
bool callEverything(const std::string& dllPath, Findings& findings, CheckOutcome* outcome) {
  // Read once per run; when false, no call asks for the upper check and checkUpperState never
  // reaches this function.
  const bool upper = upperStateReadable();
  std::unique_ptr<CheckHostWindow> host;
  // Without a display, ShowSettings is left out of every round and the reason is kept for
  // calledWhat.
  if (displayAvailable(&findings.noDisplayReason)) host = std::make_unique<CheckHostWindow>();
  for (uint32_t misalignment : kMisalignments) {
    for (const FpuSetup& fpu : kFpuSetups) {
      // A fresh session per misalignment and FPU set-up, released at the end of each round; a load
      // failure ends the whole run with the outcome loadForCheck set.
      CheckedPlugin plugin;
      if (!loadForCheck(plugin, dllPath, outcome)) return false;
      HMODULE module = plugin.module().handle();
      const PluginDescriptor& d = plugin.entry();
      auto at = [&](const char* name, const void* fn, void* argument) {
        return call(findings, name, fn, argument, misalignment, fpu, upper);
      };
      // The two exports are called by their exported names, then the descriptor's entry points in
      // the host's order: Init, SetFormat and Process per format, Reserved, ShowSettings, Done.
      at(kVersionExportName, address(GetProcAddress(module, kVersionExportName)), nullptr);
      at(kDescriptorExportName, address(GetProcAddress(module, kDescriptorExportName)), nullptr);
      InitInfo info{};
      info.channelExists = everyChannelExists;
      at("Init", address(d.init), &info);
      // The channel record lives through both formats, so both Process calls get the same channel
      // information.
      ChannelRecord channel({42, "Misaligned"});
      for (int32_t format : {kPixelFormatYuy2, kPixelFormatRgb24}) {
        const int32_t width = 100, height = 290;
        FormatInfo formatInfo{};
        formatInfo.width = width;
        formatInfo.height = height;
        formatInfo.pixelFormat = format;
        at("SetFormat", address(d.setFormat), &formatInfo);
        // frameBytes gives 100 x 290 x 2 = 58000 bytes for YUY2 and 100 x 290 x 3 = 87000 for
        // RGB24, every byte 0x5A.
        std::vector<uint8_t> pixels(frameBytes(width, height, format), 0x5A);
        FrameInfo frame{};
        frame.pixels = pixels.data();
        frame.channel = channel.info();
        at("Process", address(d.process), &frame);
      }
      at("Reserved", address(d.reserved), nullptr);
      HWND hostWindow = host ? host->handle() : nullptr;
      if (hostWindow != nullptr) {
        // ShowSettings is given the address of the host window handle, not the handle itself.
        at("ShowSettings", address(d.showSettings), &hostWindow);
        findings.showSettingsCalled = true;
        // The settings window's messages are handled for 50 ms before Done, so its window
        // procedure runs under the checked conditions too.
        pumpMessages(50);
      }
      at("Done", address(d.done), nullptr);
      // After Done, 20 ms of messages let whatever the plug-in's windows still have queued be
      // handled before the session goes.
      if (host) pumpMessages(20);
    }
  }
  return true;
}

std::string calledWhat(const Findings& findings) {
  return findings.showSettingsCalled ? "both exports and all six entry points"
                                     : "both exports and the entry points but ShowSettings (" +
                                           findings.noDisplayReason + ")";
}

CheckOutcome checkAlignment(const std::string& dllPath) {
  Findings findings;
  CheckOutcome outcome;
  // Every calling check repeats the full run; this one passes whenever the run finishes, since a
  // crash on a misaligned stack ends the process before the result line.
  if (!callEverything(dllPath, findings, &outcome)) return outcome;
  return passed(calledWhat(findings) + " ran on stacks misaligned by 4, 8 and 12 bytes");
}

CheckOutcome checkRegisters(const std::string& dllPath) {
  Findings findings;
  CheckOutcome outcome;
  if (!callEverything(dllPath, findings, &outcome)) return outcome;
  // The message names the register, the callee and the misalignment of the first call that broke
  // the convention.
  if (!findings.registers.empty()) return failed(findings.registers);
  return passed("EBX, ESI, EDI, EBP and ESP kept and the direction flag clear after every call");
}

CheckOutcome checkFpu(const std::string& dllPath) {
  Findings findings;
  CheckOutcome outcome;
  if (!callEverything(dllPath, findings, &outcome)) return outcome;
  if (!findings.fpu.empty()) return failed(findings.fpu);
  return passed("x87 control word, x87 tag word and MXCSR as before every call, under three FPU set-ups");
}

CheckOutcome checkUpperState(const std::string& dllPath) {
  if (!upperStateReadable()) return skipped("this CPU or system cannot report the upper vector state (XINUSE)");
  Findings findings;
  CheckOutcome outcome;
  if (!callEverything(dllPath, findings, &outcome)) return outcome;
  for (size_t i = 0; i < findings.upperNames.size(); ++i) {
    // Fails only when every checked call of an entry point left the state in use: e.g. 5 dirty of
    // 6 calls passes, 6 of 6 fails.
    if (findings.upperCalls[i] > 0 && findings.upperDirty[i] == findings.upperCalls[i]) {
      return failed(findings.upperNames[i] +
                    " leaves the upper halves of the YMM registers in use (no VZEROUPPER before returning)");
    }
  }
  return passed(format("no call leaves the upper vector state in use (%d calls looked at)", findings.upperChecked));
}

}  // namespace

// The order here is the order these checks run in.
std::vector<CheckDefinition> callingChecks() {
  return {{"calling.alignment", checkAlignment},
          {"calling.registers", checkRegisters},
          {"calling.fpu", checkFpu},
          {"calling.upper-state", checkUpperState}};
}

}  // namespace qvf::host
