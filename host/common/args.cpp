/*
 * Scans a command's arguments one at a time. next() yields an option name and may hold back an
 * "=value" part, which value() or noValue() must consume or reject before the following next()
 * discards it. once() records option names across the whole scan, and takePluginPath accepts the
 * single non-option argument. GeometryOptions collects --format and --size and checks them
 * together only in finish().
 */
#include "host/common/args.h"

#include "host/common/format.h"

namespace qvf::host {

std::string ArgScanner::next() {
  std::string arg = args_[index_++];
  pending_.clear();
  hasPending_ = false;
  // Only arguments starting with "--" are split, at their first '='. So "--size=640x360" gives the
  // name "--size" with "640x360" pending, while "-inst:C" or a path containing '=' passes through
  // whole.
  size_t eq = arg.find('=');
  if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    pending_ = arg.substr(eq + 1);
    hasPending_ = true;
    arg.resize(eq);
  }
  return arg;
}

bool ArgScanner::value(const std::string& name, std::string* value, std::string* error) {
  // A pending inline value takes precedence over the next argument and is used once. An empty one,
  // as in "--out=", still counts as a value.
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

bool ArgScanner::noValue(const std::string& name, std::string* error) {
  if (!hasPending_) return true;
  *error = name + " takes no value";
  return false;
}

bool ArgScanner::once(const std::string& name, std::string* error) {
  if (seen_.insert(name).second) return true;
  *error = name + " is given twice";
  return false;
}

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    // Each piece runs up to the next comma or to the end of the text. So "a,,b" yields "a", "",
    // "b", and a trailing comma adds an empty last item.
    items.emplace_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

bool takePluginPath(const std::string& arg, std::string* pluginPath, std::string* error) {
  // A lone "-" is not treated as an option here, so it is taken as the plug-in's path.
  if (arg.size() > 1 && arg[0] == '-') {
    *error = format("unknown option %s", arg.c_str());
    return false;
  }
  if (!pluginPath->empty()) {
    *error = format("unexpected argument \"%s\" (the plug-in is already %s)", arg.c_str(), pluginPath->c_str());
    return false;
  }
  *pluginPath = arg;
  return true;
}

bool GeometryOptions::scan(const std::string& name, ArgScanner* scanner, bool* handled, std::string* error) {
  *handled = name == "--format" || name == "--size";
  if (!*handled) return true;
  std::string text;
  if (!scanner->value(name, &text, error)) return false;
  if (name == "--format") {
    if (!parseFormat(text, &geometry.format)) {
      *error = format("--format %s: unknown format; the plug-in takes yuy2 and rgb24 (or bgr24)", text.c_str());
      return false;
    }
    haveFormat = true;
    return true;
  }
  if (!parseSize(text, &geometry.width, &geometry.height)) {
    *error = format("--size %s: expected WIDTHxHEIGHT, for example 640x360", text.c_str());
    return false;
  }
  haveSize = true;
  return true;
}

bool GeometryOptions::finish(const std::string& pluginPath, std::string* error) const {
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

}  // namespace qvf::host
