/*
 * Holds the table of qvf-host commands and builds the usage text from it. Each entry pairs a
 * command word with its synopsis lines, its detail text and the function that runs it. findCommand
 * and usageText both walk hostCommands(), so the table's order is the lookup order and also the
 * order the usage lists them. The exit code summary closes every usage text; its numbers come from
 * the exit code constants rather than being written out, so it stays in step with them.
 */
#include "host/commands.h"

#include "host/bench/bench_command.h"
#include "host/check/check_command.h"
#include "host/common/exit_codes.h"
#include "host/common/format.h"
#include "host/info/info_command.h"
#include "host/run/run_command.h"

namespace qvf::host {
namespace {

// These lines are appended after the details in every usage text. The five values follow the same
// order as the %d marks, so reordering either side would mislabel a code.
std::string exitCodesText() {
  return format("exit codes: %d done, %d failed while running, %d bad arguments, files or plug-in,\n"
                "  %d the plug-in crashed, %d interrupted (Ctrl-C: run stops at the next frame,\n"
                "  calls Done, so the plug-in keeps its settings, and says after how many).\n",
                kExitOk, kExitRunFailed, kExitBadUse, kExitCrash, kExitInterrupted);
}

}  // namespace

// The table is built once on the first call as a function-local static and returned by reference,
// so callers may keep pointers into it, as findCommand does. Each synopsis and details string ends
// in a newline because usageText joins them without separators.
const std::vector<Command>& hostCommands() {
  static const std::vector<Command> commands = {
      {"info", "  qvf-host info PLUGIN.dll\n",
       "info: the plug-in's interface version, display name, exports and entry points, and what it\n"
       "writes to the debug output while loading (QVF_Inverse names its vector set there).\n", infoCommand},
      {"run",
       "  qvf-host run PLUGIN.dll --format yuy2|rgb24|bgr24 --size WxH\n"
       "           [--in FILE|-] [--out FILE|-] [--frames N] [--channel ID[:NAME]]\n"
       "           [--schedule FILE] [--exists all|none|ID,...] [--settings [--fps R]]\n"
       "           [--snapshot N:FILE.png ...] [--trace] [-inst:C]\n",
       "run: raw packed frames (no line padding) from --in (a file, or - for standard\n"
       "  input) or, without --in, a built-in moving test picture (100 frames unless\n"
       "  --frames says otherwise); processed frames go to --out (a file or -);\n"
       "  without --out they go nowhere (the host says so, unless --settings shows them).\n"
       "  Frames are counted from 0. --channel names the channel shown (default\n"
       "  1:Канал 1; ID alone: an empty name), --schedule a file of \"FRAME ID NAME\"\n"
       "  lines switching channels, --exists how the host answers the plug-in's\n"
       "  question whether a channel still exists (default all). --snapshot writes\n"
       "  frame N before and after processing to FILE-before.png and FILE-after.png.\n"
       "  --trace logs the host's calls to stderr. -inst:C is left on the command\n"
       "  line for the plug-in, which then keeps its settings in the host instance's\n"
       "  folder Instances\\C\\Plugins\\. Every option but --snapshot is given once.\n"
       "  --settings opens the plug-in's settings window on a preview window of the\n"
       "  host while frames flow (25 frames/s unless --fps says otherwise; the\n"
       "  built-in picture runs until the window is closed; needs a display, under\n"
       "  wine DISPLAY). In the preview window the S key, a double click or\n"
       "  \"Plug-in settings...\" in its window menu opens the settings window again.\n"
       "  When the clip ends the windows close, and the host says so. After Done,\n"
       "  when the plug-in's settings file (Plugins\\NAME.ini beside the host, or in\n"
       "  the user's application data under Quorvane\\) was due to change and did\n"
       "  not, one line says so and names it.\n",
       runCommand},
      {"bench",
       "  qvf-host bench PLUGIN.dll --format yuy2|rgb24|bgr24 --size WxH\n"
       "           [--switches hvi|none] [--seconds S] [--cpu sse2|ssse3|avx2|avx512]\n"
       "           [--offset N]\n",
       "bench: times Process on one frame in a private copy of host and plug-in (the\n"
       "  switches, letters h mirror, v flip, i inversion, go into that copy's\n"
       "  settings file; the user's settings are not touched) against an in-place\n"
       "  memory pass over the same frame, the two alternating frame by frame, for\n"
       "  S seconds (default 3). Without switches (none) it times the\n"
       "  untouched pass, the cost of a call. --cpu V leaves the plug-in the vector\n"
       "  set V as its widest (QVF_DISABLE_<next wider set>=1, set before it is\n"
       "  loaded) and measures against the memory pass of V's width (16 bytes for\n"
       "  sse2 and ssse3, 32 for avx2, 64 for avx512); a set this CPU lacks is\n"
       "  refused. The frame starts N bytes past a 64-byte boundary (default 0).\n"
       "  For a plug-in other than QVF_Inverse the settings file is\n"
       "  written only when --switches is given; the report then says whether\n"
       "  Process changed the frame.\n",
       benchCommand},
      {"check", "  qvf-host check PLUGIN.dll [--prepare DIR] [--only NAME,...] [--json FILE]\n",
       "check: runs the conformance checks (contract, frames, calling, lifecycle,\n"
       "  speed), each in a process of its own in a private copy of host and plug-in\n"
       "  (plus the files of --prepare DIR); one PASS/FAIL/SKIP line per check; exit\n"
       "  code 0 only when no check failed. --only runs the named checks or classes.\n",
       checkCommand},
  };
  return commands;
}

// This is a linear search with an exact, case-sensitive comparison against each name. For example,
// "Run" matches nothing and gives nullptr, the value usageText treats as "all commands".
const Command* findCommand(std::string_view name) {
  for (const Command& command : hostCommands()) {
    // This returns the table's own element, which stays valid for the program's lifetime because
    // the table is never rebuilt.
    if (name == command.name) return &command;
  }
  return nullptr;
}

std::string usageText(const Command* command) {
  std::string text = "usage:\n";
  // For one command the text is its synopsis, a blank line, its details and the exit codes, with
  // no list of the other commands.
  if (command != nullptr) return text + command->synopsis + "\n" + command->details + exitCodesText();
  // For all commands the text gives every synopsis first, then the generic help and version lines
  // and a blank line, then every details block in the same order. The short forms thus read as a
  // block above the long descriptions.
  for (const Command& each : hostCommands()) text += each.synopsis;
  text += "  qvf-host COMMAND --help\n  qvf-host --version|-V\n\n";
  for (const Command& each : hostCommands()) text += each.details;
  return text + exitCodesText();
}

}  // namespace qvf::host
