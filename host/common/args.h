// Argument scanning shared by every command: "--name value" and
// "--name=value", each option at most once unless the command allows more,
// comma lists, the plug-in's path and the frame format options.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/frame_format.h"

namespace qvf::host {

class ArgScanner {
 public:
  explicit ArgScanner(const std::vector<std::string>& args) : args_(args) {}

  bool done() const { return index_ >= args_.size(); }

  // The next argument; splits "--name=value" into name and pending value.
  std::string next();

  // The option's value: the pending "=value" or the next argument.
  bool value(const std::string& name, std::string* value, std::string* error);

  // False with a reason when "--name=value" was given to an option without one.
  bool noValue(const std::string& name, std::string* error);

  // False with a reason when the option came before.
  bool once(const std::string& name, std::string* error);

 private:
  const std::vector<std::string>& args_;
  size_t index_ = 0;
  std::string pending_;
  bool hasPending_ = false;
  std::set<std::string> seen_;
};

// The items of a comma-separated list, empty ones included ("a,,b" has three,
// "" has one): the caller decides what an empty item means.
std::vector<std::string> splitList(std::string_view text);

// An argument that is no option names the plug-in; a second one, or an
// unknown option, is an error.
bool takePluginPath(const std::string& arg, std::string* pluginPath, std::string* error);

// The frame format options every command that makes frames takes.
struct GeometryOptions {
  FrameGeometry geometry;
  bool haveFormat = false;
  bool haveSize = false;

  // True when `name` is --format or --size (then *handled is set); false
  // with a reason when its value is wrong.
  bool scan(const std::string& name, ArgScanner* scan, bool* handled, std::string* error);

  // Both options given, a plug-in named and a valid buffer; else the reason.
  bool finish(const std::string& pluginPath, std::string* error) const;
};

}  // namespace qvf::host
