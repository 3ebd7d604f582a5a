/*
 * Turns the arguments after the command word into RunOptions or BenchOptions, one pass from left
 * to right. ArgScanner hands out each argument with next(), which also splits "--name=value"; the
 * option's branch then takes its value with value() (the pending part, or else the following
 * argument) or checks with noValue() that none was attached. once() remembers option names so that
 * a repeat is refused, and a bare argument becomes the plug-in path through unknownOption. After
 * the loop, finishGeometry checks the plug-in path and the required --format and --size.
 */
#include "host/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "host/console.h"
#include "host/text.h"

namespace qvf::host {
namespace {

// Walks the arguments; "--name value" and "--name=value" are both accepted.
class ArgScanner {
 public:
  explicit ArgScanner(const std::vector<std::string>& args) : args_(args) {}

  // True once every argument has been consumed, whether by next() or by value().
  bool done() const { return index_ >= args_.size(); }

  // The next argument; splits "--name=value" into name and pending value.
  std::string next() {
    // Each call first drops any value left pending from the previous option. An option that
    // ignores its "=value" therefore loses it here.
    std::string arg = args_[index_++];
    pending_.clear();
    hasPending_ = false;
    size_t eq = arg.find('=');
    // Only double-dash options are split, and only at the first '='. Example: "--size=640x360"
    // returns "--size" with "640x360" pending. "-inst:C" and plain file names are returned whole.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      pending_ = arg.substr(eq + 1);
      hasPending_ = true;
      arg.resize(eq);
    }
    return arg;
  }

  bool value(const std::string& name, std::string* value, std::string* error) {
    // An attached "=value" wins, even when it is empty. "--in=" therefore yields "" and is refused
    // by the caller as a missing file name.
    if (hasPending_) {
      *value = pending_;
      hasPending_ = false;
      return true;
    }
    if (index_ >= args_.size()) {
      *error = name + " needs a value";
      return false;
    }
    *value = args_[index_++];
    return true;
  }

  bool noValue(const std::string& name, std::string* error) {
    if (!hasPending_) return true;
    *error = name + " takes no value";
    return false;
  }

  // False with a reason when the option came before (all but --snapshot
  // may be given once; "-inst:" stands for every instance switch).
  bool once(const std::string& name, std::string* error) {
    // insert() reports false for a name already in seen_. Because next() has cut off "=value",
    // "--fps 25" and "--fps=30" count as the same option.
    if (name == "--snapshot" || seen_.insert(name).second) return true;
    *error = name + " is given twice";
    return false;
  }

 private:
  const std::vector<std::string>& args_;
  size_t index_ = 0;
  std::string pending_;
  bool hasPending_ = false;
  std::set<std::string> seen_;
};

bool parseExists(const std::string& text, ExistsRule* rule, std::string* error) {
  // Cleared first, so "all" and "none" leave an empty list behind.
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
  size_t start = 0;
  // Splits at each comma, and the text after the last comma is the final item. Example: "2,7"
  // gives ids {2, 7}. Every item must parse as an integer, or the whole rule fails.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int64_t id = 0;
    if (!parseInt64(item, &id)) {
      *error = format("--exists wants all, none or a comma-separated list of channel ids; \"%s\" is not an id",
                      item.c_str());
      return false;
    }
    rule->ids.push_back(id);
    // The last item has been taken, so stop before start would point past the final comma.
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

bool parseGeometryOptions(const std::string& name, ArgScanner* scan, FrameGeometry* geometry, bool* haveFormat,
                          bool* haveSize, std::string* error) {
  std::string text;
  // Callers pass only "--format" or "--size", so every other name is handled as --size below.
  if (name == "--format") {
    if (!scan->value(name, &text, error)) return false;
    if (!parseFormat(text, &geometry->format)) {
      *error = format("--format %s: unknown format; the plug-in takes yuy2 and rgb24 (or bgr24)", text.c_str());
      return false;
    }
    *haveFormat = true;
    return true;
  }
  if (!scan->value(name, &text, error)) return false;
  if (!parseSize(text, &geometry->width, &geometry->height)) {
    *error = format("--size %s: expected WIDTHxHEIGHT, for example 640x360", text.c_str());
    return false;
  }
  *haveSize = true;
  return true;
}

bool finishGeometry(const std::string& pluginPath, const FrameGeometry& geometry, bool haveFormat, bool haveSize,
                    std::string* error) {
  // Checked in this order: plug-in path, --format, --size, then the geometry itself. Only the
  // first problem found is reported.
  if (pluginPath.empty()) {
    *error = "no plug-in DLL named";
    return false;
  }
  if (!haveFormat || !haveSize) {
    *error = !haveFormat ? "--format is required (yuy2 or rgb24)" : "--size is required (WIDTHxHEIGHT)";
    return false;
  }
  if (checkGeometry(geometry, error)) return true;
  *error = format("--format %s --size %dx%d: ", formatName(geometry.format), geometry.width, geometry.height) + *error;
  return false;
}

// "-inst:C" or "/inst:C" (any case): the host instance switch of the TV
// viewer, which picks the plug-in's settings folder "Instances\C\".
bool isInstanceSwitch(const std::string& arg) {
  // substr copes with arguments shorter than six characters by taking them whole. The lowercasing
  // lets "/Inst:2" and "-INST:2" match.
  std::string head = arg.substr(0, 6);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "-inst:" || head == "/inst:";
}

bool unknownOption(const std::string& arg, std::string* pluginPath, std::string* error) {
  // A lone "-" is not treated as an option, so it can become the plug-in path.
  if (arg.size() > 1 && arg[0] == '-') {
    *error = format("unknown option %s", arg.c_str());
    return false;
  }
  // Only the first bare argument is kept as the plug-in; a second one is an error.
  if (!pluginPath->empty()) {
    *error = format("unexpected argument \"%s\" (the plug-in is already %s)", arg.c_str(), pluginPath->c_str());
    return false;
  }
  *pluginPath = arg;
  return true;
}

}  // namespace

bool ExistsRule::exists(int64_t id) const {
  switch (kind) {
    case Kind::kAll:
      return true;
    case Kind::kNone:
      return false;
    case Kind::kList:
      return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
  // Reached only if kind holds a value outside the three enumerators.
  return false;
}

bool parseRunOptions(const std::vector<std::string>& args, RunOptions* options, std::string* error) {
  // "Канал 1" in code page 1251.
  options->channel.id = 1;
  // Set before the loop so that a later --channel replaces this default.
  options->channel.name = "\xCA\xE0\xED\xE0\xEB 1";
  bool haveFormat = false;
  bool haveSize = false;
  bool haveFps = false;
  ArgScanner scan(args);
  while (!scan.done()) {
    std::string arg = scan.next();
    std::string text;
    if (isInstanceSwitch(arg)) {
      // Every instance switch is recorded under the single name "-inst:", so "-inst:A /inst:B"
      // counts as a repeat. A "/inst:" switch would otherwise escape the dash check below.
      if (!scan.once("-inst:", error)) return false;
    } else if (arg.rfind("-", 0) == 0 && !scan.once(arg, error)) {
      return false;
    }
    if (arg == "--format" || arg == "--size") {
      if (!parseGeometryOptions(arg, &scan, &options->geometry, &haveFormat, &haveSize, error)) return false;
    } else if (arg == "--in" || arg == "--out" || arg == "--schedule") {
      if (!scan.value(arg, &text, error)) return false;
      if (text.empty()) {
        *error = arg + " needs a file name";
        return false;
      }
      (arg == "--in" ? options->inPath : arg == "--out" ? options->outPath : options->schedulePath) = text;
    } else if (arg == "--frames") {
      if (!scan.value(arg, &text, error)) return false;
      // Negative counts are refused; the -1 default stays only when --frames is absent.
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
      // end must reach the terminator, so "30fps" fails. The negated range test also rejects NaN
      // and 0. "25" passes.
      if (text.empty() || *end != '\0' || !(options->fps > 0 && options->fps <= 1000)) {
        *error = format("--fps %s: expected a rate above 0 and up to 1000", text.c_str());
        return false;
      }
      haveFps = true;
    } else if (isInstanceSwitch(arg)) {
      // Left for the plug-in, which reads the host's command line itself.
    } else if (arg == "--settings" || arg == "--trace") {
      if (!scan.noValue(arg, error)) return false;
      (arg == "--settings" ? options->settingsWindow : options->trace) = true;
    } else if (!unknownOption(arg, &options->pluginPath, error)) {
      return false;
    }
  }
  // Checked after the loop so that the order of --fps and --settings does not matter.
  if (haveFps && !options->settingsWindow) {
    *error = "--fps paces the frames of --settings; without it frames run as fast as they come";
    return false;
  }
  return finishGeometry(options->pluginPath, options->geometry, haveFormat, haveSize, error);
}

bool parseBenchOptions(const std::vector<std::string>& args, BenchOptions* options, std::string* error) {
  bool haveFormat = false;
  bool haveSize = false;
  ArgScanner scan(args);
  while (!scan.done()) {
    std::string arg = scan.next();
    std::string text;
    // Bench has no instance switch, so every dash option goes straight through once().
    if (arg.rfind("-", 0) == 0 && !scan.once(arg, error)) return false;
    if (arg == "--format" || arg == "--size") {
      if (!parseGeometryOptions(arg, &scan, &options->geometry, &haveFormat, &haveSize, error)) return false;
    } else if (arg == "--switches") {
      if (!scan.value(arg, &text, error)) return false;
      if (text.empty()) {
        *error = "--switches is empty: give the letters h (mirror), v (flip) and i (inversion), or none to time "
                 "the untouched pass";
        return false;
      }
      // "none" or "-" stand for an empty switch set, meaning the untouched pass. An empty text was
      // already refused above, so an empty set comes only from these words.
      if (text == "none" || text == "-") text.clear();
      for (char c : text) {
        // Letters may repeat; only letters outside h, v and i are refused.
        if (c != 'h' && c != 'v' && c != 'i') {
          *error = format("--switches %s: use the letters h (mirror), v (flip) and i (inversion)", text.c_str());
          return false;
        }
      }
      options->switches = text;
    } else if (arg == "--seconds") {
      if (!scan.value(arg, &text, error)) return false;
      char* end = nullptr;
      options->seconds = std::strtod(text.c_str(), &end);
      // Same strtod checks as --fps: the whole text must be a number from 0.1 to 600 seconds.
      if (text.empty() || *end != '\0' || !(options->seconds >= 0.1 && options->seconds <= 600)) {
        *error = format("--seconds %s: expected 0.1 to 600", text.c_str());
        return false;
      }
    } else if (arg == "--private-instance") {
      options->inPrivateInstance = true;
    } else if (!unknownOption(arg, &options->pluginPath, error)) {
      return false;
    }
  }
  return finishGeometry(options->pluginPath, options->geometry, haveFormat, haveSize, error);
}

}  // namespace qvf::host
