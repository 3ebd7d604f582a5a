/*
 * Fills CheckOptions from the arguments in one pass, then requires a plug-in path.
 */
#include "host/check/check_options.h"

#include "host/common/args.h"

namespace qvf::host {

bool parseCheckOptions(const std::vector<std::string>& args, CheckOptions* options, std::string* error) {
  ArgScanner scan(args);
  while (!scan.done()) {
    std::string arg = scan.next();
    std::string value;
    if (arg.rfind("-", 0) == 0 && !scan.once(arg, error)) return false;
    // The three single-value options share one path, and an empty value is refused with a message
    // naming what it needs.
    if (arg == "--prepare" || arg == "--json" || arg == "--child") {
      if (!scan.value(arg, &value, error)) return false;
      if (value.empty()) {
        *error = arg + (arg == "--prepare" ? " needs a folder" : arg == "--json" ? " needs a file name" : " needs a check");
        return false;
      }
      (arg == "--prepare" ? options->prepareFolder : arg == "--json" ? options->jsonPath : options->childCheck) = value;
    } else if (arg == "--only") {
      if (!scan.value(arg, &value, error)) return false;
      // Each name from splitList is appended to only, and an empty name fails the whole option.
      for (const std::string& name : splitList(value)) {
        if (name.empty()) {
          *error = "--only \"" + value + "\": an empty check name (give names or classes, separated by commas)";
          return false;
        }
        options->only.push_back(name);
      }
    } else if (!takePluginPath(arg, &options->pluginPath, error)) {
      return false;
    }
  }
  // The plug-in path is the one argument that must be present.
  if (options->pluginPath.empty()) {
    *error = "no plug-in DLL named";
    return false;
  }
  return true;
}

}  // namespace qvf::host
