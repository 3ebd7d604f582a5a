// qvf-host info: what a plug-in DLL says about itself.
#include "host/info/info_command.h"

#include <windows.h>

#include <vector>

#include "host/common/args.h"
#include "host/common/console.h"
#include "host/common/debug_output.h"
#include "host/common/exit_codes.h"
#include "host/common/plugin_module.h"
#include "host/common/text.h"
#include "qvf_version.h"

namespace qvf::host {

namespace {

// The file version from a module's version record ("a.b.c.d"), or "(none)".
std::string fileVersionOf(const wchar_t* path) {
  // The API requires this out-parameter, but its value is not used.
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  // A module with no version resource has size 0. This and every later failure give the same
  // "(none)", so the listing never stops over a missing record.
  if (size == 0) return "(none)";
  std::vector<unsigned char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  if (!GetFileVersionInfoW(path, 0, size, data.data()) ||
      !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) || fixed == nullptr ||
      fixedSize < sizeof(VS_FIXEDFILEINFO)) {
    return "(none)";
  }
  return format("%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(fixed->dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(fixed->dwFileVersionLS)),
                static_cast<unsigned long>(LOWORD(fixed->dwFileVersionLS)));
}

}  // namespace

int infoCommand(const std::vector<std::string>& args) {
  std::string pluginPath;
  std::string error;
  ArgScanner scan(args);
  // The empty body is intended: the loop ends when the arguments run out or when takePluginPath
  // returns false.
  while (!scan.done() && takePluginPath(scan.next(), &pluginPath, &error)) {
  }
  // An error, no path, or a path that starts with '-' is a usage error, not a failure to load.
  if (!error.empty() || pluginPath.empty() || pluginPath[0] == '-') {
    return printError(kExitBadUse, "info wants exactly one argument, the plug-in DLL");
  }
  PluginModule plugin;
  if (!plugin.load(pluginPath, &error)) return printError(kExitBadUse, error);
  const PluginDescriptor& d = plugin.descriptor();

  wchar_t fullPath[MAX_PATH] = {};
  // Asks the loaded module for its own full path, so the listing names the file that was actually
  // loaded. The zero-filled buffer is still an empty string if the call writes nothing.
  GetModuleFileNameW(plugin.handle(), fullPath, MAX_PATH);
  std::string text;
  text += format("qvf-host:          %s\n", QVF_VERSION);
  text += format("plug-in:           %s\n", toUtf8(fullPath).c_str());
  text += format("file version:      %s\n", fileVersionOf(fullPath).c_str());
  text += format("interface version: %ld\n", static_cast<long>(plugin.version()));
  text += format("display name:      %s\n", cp1251ToUtf8(d.name).c_str());
  // The fields are compared as pointers, not as text: the line appears whenever the two fields
  // point to different places, and a null second field prints "(none)".
  if (d.name2 != d.name) text += format("second name field: %s\n", d.name2 != nullptr ? cp1251ToUtf8(d.name2).c_str() : "(none)");
  text += "exports:\n";
  for (const char* name : {kDescriptorExportName, kVersionExportName}) {
    uint32_t rva = 0;
    uint32_t ordinal = 0;
    // An export the module does not have is left out without a message. The address is printed as
    // the module's file name plus the RVA in hex.
    if (plugin.exportInfo(name, &rva, &ordinal)) {
      text += format("  %-24s ordinal %lu  %s+0x%lX\n", name, static_cast<unsigned long>(ordinal),
                     plugin.fileName().c_str(), static_cast<unsigned long>(rva));
    }
  }
  // The vector set is the plug-in's own word, when it says it; the host
  // cannot see which code a plug-in runs.
  const std::string kernels = kernelsNamedIn(plugin.loadDebugOutput());
  // An empty result from kernelsNamedIn prints a placeholder instead of an empty value.
  text += format("vector set:        %s\n", kernels.empty() ? "(not said by the plug-in)" : kernels.c_str());
  text += "debug output while loading:\n";
  if (plugin.loadDebugOutput().empty()) text += "  (none)\n";
  // Each line the plug-in wrote while loading is indented under the heading; with none, only
  // "(none)" appears above.
  for (const std::string& line : plugin.loadDebugOutput()) text += format("  %s\n", line.c_str());
  text += format("descriptor:        %s\n", plugin.describeAddress(&d).c_str());
  text += "entry points:\n";
  // One line per entry point, each paired with its name from kEntryPointNames by the same index.
  for (int i = 0; i < kEntryPointCount; ++i) {
    text += format("  %-13s %s\n", kEntryPointNames[i], plugin.describeAddress(entryPoint(d, i)).c_str());
  }
  writeOut(text);
  // Reaching this point counts as success; no step after loading can fail the command.
  return kExitOk;
}

}  // namespace qvf::host
