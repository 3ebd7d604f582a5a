/*
 * Turns the words after "run" into a RunOptions. Each argument is first checked against "given
 * twice", then offered to the geometry scanner, and only then matched against the run's own
 * options; anything left over goes to takePluginPath, which may refuse it. Two checks wait until
 * every argument is read. The first is that --fps needs --settings. The second is the geometry's
 * finish step, which is given the plug-in path.
 */
#include "host/run/run_options.h"

#include <algorithm>
#include <cstdlib>

#include "host/common/args.h"
#include "host/common/format.h"

namespace qvf::host {
namespace {

bool parseExists(const std::string& text, ExistsRule* rule, std::string* error) {
  // Emptied first, so "all" and "none" leave no ids behind.
  rule->ids.clear();
  if (text == "all") {
    rule->kind = ExistsRule::Kind::kAll;
    return true;
  }
  if (text == "none") {
    rule->kind = ExistsRule::Kind::kNone;
    return true;
  }
  rule->kind = ExistsRule::Kind::kList;
  // Example: "3,7" gives kList with ids {3, 7}; one item that is not a number rejects the whole
  // option.
  for (const std::string& item : splitList(text)) {
    int64_t id = 0;
    if (!parseInt64(item, &id)) {
      *error = format("--exists wants all, none or a comma-separated list of channel ids; \"%s\" is not an id",
                      item.c_str());
      return false;
    }
    rule->ids.push_back(id);
  }
  return true;
}

// "-inst:C" or "/inst:C" (any case): the host instance switch of the TV
// viewer, which picks the plug-in's settings folder "Instances\C\".
bool isInstanceSwitch(const std::string& arg) {
  // A shorter argument yields its whole self, so "-in" cannot match. "-INST:C" and "/Inst:c" both
  // lower to a match.
  const std::string head = asciiLower(std::string_view(arg).substr(0, 6));
  return head == "-inst:" || head == "/inst:";
}

// The option's name for "given twice": every instance switch is one option,
// and --snapshot may come any number of times.
bool onceUnlessRepeatable(const std::string& arg, ArgScanner* scan, std::string* error) {
  // All instance switches share one key, so "-inst:a -inst:b" counts as given twice.
  if (isInstanceSwitch(arg)) return scan->once("-inst:", error);
  // Arguments without a leading dash, such as the plug-in path, are never counted here.
  if (arg == "--snapshot" || arg.rfind("-", 0) != 0) return true;
  return scan->once(arg, error);
}

}  // namespace

bool ExistsRule::exists(int64_t id) const {
  switch (kind) {
    case Kind::kAll:
      return true;
    case Kind::kNone:
      return false;
    case Kind::kList:
      // Linear search; duplicate ids in the list are harmless.
      return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  // Reached only for a kind value outside the enum.
  return false;
}

bool parseRunOptions(const std::vector<std::string>& args, RunOptions* options, std::string* error) {
  // "Канал 1" in code page 1251.
  options->channel = {1, "\xCA\xE0\xED\xE0\xEB 1"};
  GeometryOptions geometry;
  bool haveFps = false;
  ArgScanner scan(args);
  while (!scan.done()) {
    std::string arg = scan.next();
    std::string text;
    bool handled = false;
    // Runs before the geometry scan, so geometry options are also refused when given twice.
    if (!onceUnlessRepeatable(arg, &scan, error)) return false;
    if (!geometry.scan(arg, &scan, &handled, error)) return false;
    if (handled) {
      continue;
    } else if (arg == "--in" || arg == "--out" || arg == "--schedule") {
      if (!scan.value(arg, &text, error)) return false;
      if (text.empty()) {
        *error = arg + " needs a file name";
        return false;
      }
      (arg == "--in" ? options->inPath : arg == "--out" ? options->outPath : options->schedulePath) = text;
    } else if (arg == "--frames") {
      if (!scan.value(arg, &text, error)) return false;
      // Negative values are refused, so -1 ("the whole input") comes only from the default.
      if (!parseInt64(text, &options->frames) || options->frames < 0) {
        *error = format("--frames %s: expected a whole number of 0 or more", text.c_str());
        return false;
      }
    } else if (arg == "--channel") {
      if (!scan.value(arg, &text, error) || !parseChannelArgument(text, &options->channel, error)) return false;
    } else if (arg == "--exists") {
      if (!scan.value(arg, &text, error) || !parseExists(text, &options->exists, error)) return false;
    } else if (arg == "--snapshot") {
      SnapshotRequest request;
      if (!scan.value(arg, &text, error) || !parseSnapshotRequest(text, &request, error)) return false;
      options->snapshots.push_back(request);
    } else if (arg == "--fps") {
      if (!scan.value(arg, &text, error)) return false;
      char* end = nullptr;
      options->fps = std::strtod(text.c_str(), &end);
      // The *end test refuses "25fps". The negated range test also refuses NaN, because every
      // comparison with NaN is false, and it refuses "0".
      if (text.empty() || *end != '\0' || !(options->fps > 0 && options->fps <= 1000)) {
        *error = format("--fps %s: expected a rate above 0 and up to 1000", text.c_str());
        return false;
      }
      haveFps = true;
    } else if (isInstanceSwitch(arg)) {
      // Left for the plug-in, which reads the host's command line itself.
      const unsigned char c = arg.size() > 6 ? static_cast<unsigned char>(arg[6]) : 0;
      // Example: "-inst:B" gives "b". A bare "-inst:" or a non-ASCII byte after the colon gives
      // "(other)", which is longer than one character.
      options->instance = c != 0 && c < 0x80 ? asciiLower(arg.substr(6, 1)) : "(other)";
    } else if (arg == "--settings" || arg == "--trace") {
      if (!scan.noValue(arg, error)) return false;
      (arg == "--settings" ? options->settingsWindow : options->trace) = true;
    } else if (!takePluginPath(arg, &options->pluginPath, error)) {
      return false;
    }
  }
  // Checked after the loop, so --fps and --settings may come in either order.
  if (haveFps && !options->settingsWindow) {
    *error = "--fps paces the frames of --settings; without it frames run as fast as they come";
    return false;
  }
  options->geometry = geometry.geometry;
  // The geometry is copied before finish is called, and finish's result becomes the parse result.
  return geometry.finish(options->pluginPath, error);
}

}  // namespace qvf::host
