/*
 * Parses the bench command line into BenchOptions one argument at a time through ArgScanner. Each
 * argument goes first to a GeometryOptions, which claims the frame geometry arguments. Bench
 * options are checked where they are read. Anything else is offered to takePluginPath. At the end
 * the collected geometry is copied into the options, and GeometryOptions::finish, given the
 * plug-in path, decides the result.
 */
#include "host/bench/bench_options.h"

#include <cstdlib>

#include "harness/vector_sets.h"
#include "host/common/args.h"
#include "host/common/format.h"

namespace qvf::host {

bool parseBenchOptions(const std::vector<std::string>& args, BenchOptions* options, std::string* error) {
  GeometryOptions geometry;
  ArgScanner scan(args);
  while (!scan.done()) {
    std::string arg = scan.next();
    std::string text;
    bool handled = false;
    // Each argument starting with a dash passes scan.once before anything else, and a false answer
    // ends parsing with its error.
    if (arg.rfind("-", 0) == 0 && !scan.once(arg, error)) return false;
    // Geometry gets the first look; when it sets handled, the argument and any value it took are
    // consumed.
    if (!geometry.scan(arg, &scan, &handled, error)) return false;
    if (handled) {
      continue;
    } else if (arg == "--switches") {
      if (!scan.value(arg, &text, error)) return false;
      if (text.empty()) {
        *error = "--switches is empty: give the letters h (mirror), v (flip) and i (inversion), or none to time "
                 "the untouched pass";
        return false;
      }
      // "none" and "-" both clear the text, so it passes the letter check with no letters and
      // leaves switches empty, while switchesGiven still records that the option was given.
      if (text == "none" || text == "-") text.clear();
      // Letters may repeat and come in any order, so "ihh" is stored as written.
      for (char c : text) {
        if (c != 'h' && c != 'v' && c != 'i') {
          *error = format("--switches %s: use the letters h (mirror), v (flip) and i (inversion)", text.c_str());
          return false;
        }
      }
      options->switches = text;
      options->switchesGiven = true;
    } else if (arg == "--seconds") {
      if (!scan.value(arg, &text, error)) return false;
      char* end = nullptr;
      options->seconds = std::strtod(text.c_str(), &end);
      // An empty text fails on its own test. "5x" fails because end stops at "x". The negated
      // range test also rejects NaN, and "0.05" fails the range.
      if (text.empty() || *end != '\0' || !(options->seconds >= 0.1 && options->seconds <= 600)) {
        *error = format("--seconds %s: expected 0.1 to 600", text.c_str());
        return false;
      }
    } else if (arg == "--cpu") {
      if (!scan.value(arg, &options->cpu, error)) return false;
      if (harness::findVectorSet(options->cpu) == nullptr) {
        *error = format("--cpu %s: expected one of %s", options->cpu.c_str(), harness::vectorSetNames().c_str());
        return false;
      }
    } else if (arg == "--offset") {
      if (!scan.value(arg, &text, error)) return false;
      char* end = nullptr;
      const long offset = std::strtol(text.c_str(), &end, 10);
      // Base 10 only. "-1" and "64" fail the range test, and "12a" fails on end.
      if (text.empty() || *end != '\0' || offset < 0 || offset > 63) {
        *error = format("--offset %s: expected 0 to 63 (bytes past a 64-byte boundary)", text.c_str());
        return false;
      }
      options->offset = static_cast<int>(offset);
    } else if (arg == "--private-instance") {
      options->inPrivateInstance = true;
    } else if (!takePluginPath(arg, &options->pluginPath, error)) {
      return false;
    }
  }
  // The geometry is stored before finish runs, so it is set even when finish fails.
  options->geometry = geometry.geometry;
  return geometry.finish(options->pluginPath, error);
}

}  // namespace qvf::host
