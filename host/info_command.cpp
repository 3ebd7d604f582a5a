// qvf-host info: what a plug-in DLL says about itself.
#include <windows.h>

#include "host/commands.h"
#include "host/console.h"
#include "host/plugin_module.h"
#include "host/text.h"

namespace qvf::host {

int infoCommand(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    return fail(kExitBadUse, "info wants exactly one argument, the plug-in DLL");
  }
  PluginModule plugin;
  std::string error;
  if (!plugin.load(args[0], &error)) return fail(kExitBadUse, error);
  const PluginDescriptor& d = plugin.descriptor();

  wchar_t fullPath[MAX_PATH] = {};
  GetModuleFileNameW(plugin.handle(), fullPath, MAX_PATH);
  std::string text;
  text += format("plug-in:           %s\n", toUtf8(fullPath).c_str());
  text += format("interface version: %ld\n", static_cast<long>(plugin.version()));
  text += format("display name:      %s\n", cp1251ToUtf8(d.name).c_str());
  if (d.name2 != d.name) text += format("second name field: %s\n", d.name2 != nullptr ? cp1251ToUtf8(d.name2).c_str() : "(none)");
  text += "exports:\n";
  for (const char* name : {"Quorvane_Plugin_PR", "Quorvane_Plugin_Version"}) {
    uint32_t rva = 0;
    uint32_t ordinal = 0;
    if (plugin.exportInfo(name, &rva, &ordinal)) {
      text += format("  %-24s ordinal %lu  %s+0x%lX\n", name, static_cast<unsigned long>(ordinal),
                     plugin.fileName().c_str(), static_cast<unsigned long>(rva));
    }
  }
  text += format("descriptor:        %s\n", plugin.describeAddress(&d).c_str());
  text += "entry points:\n";
  for (int i = 0; i < 6; ++i) {
    text += format("  %-13s %s\n", kEntryPointNames[i], plugin.describeAddress(entryPoint(d, i)).c_str());
  }
  writeOut(text);
  return kExitOk;
}

}  // namespace qvf::host
