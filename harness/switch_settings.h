// The settings file text that turns the plug-in's three switches on or off
// for every channel: Common mode on, COMMON with the switches given as the
// letters h (mirror), v (flip) and i (inversion). Written into private
// copies of the host by qvf-host bench and by the tests.
#pragma once

#include <string>
#include <string_view>

namespace qvf::harness {

inline std::string switchSettingsText(std::string_view switches) {
  auto on = [&](char c) { return switches.find(c) != std::string_view::npos ? "1" : "0"; };
  return std::string("[SETTINGS]\r\nCommon=1\r\n[COMMON]\r\nHMirror=") + on('h') + "\r\nVMirror=" + on('v') +
         "\r\nInvColor=" + on('i') + "\r\n";
}

}  // namespace qvf::harness
