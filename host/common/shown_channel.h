// A channel as the host shows it to a plug-in.
#pragma once

#include <cstdint>
#include <string>

namespace qvf::host {

struct ShownChannel {
  int64_t id = 0;
  std::string name;  // code page 1251, as the host hands it to the plug-in
};

}  // namespace qvf::host
