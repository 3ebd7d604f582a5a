// write_switch_settings SWITCHES FILE: writes the settings text that turns
// the plug-in's switches (letters h, v, i; "-" for none) on for every
// channel, as qvf-host bench writes it, so the test scripts use the same text.
#include <cstdio>
#include <cstring>

#include "harness/switch_settings.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_switch_settings SWITCHES FILE\n");
    return 2;
  }
  const std::string text = qvf::harness::switchSettingsText(std::strcmp(argv[1], "-") == 0 ? "" : argv[1]);
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "write_switch_settings: cannot create %s\n", argv[2]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
