// qvf-host info: what a plug-in DLL says about itself.
#include <windows.h>

#include <vector>

#include "host/commands.h"
#include "host/console.h"
#include "host/plugin_module.h"
#include "host/text.h"
#include "qvf_version.h"

namespace qvf::host {

namespace {

// The file version from a module's version record ("a.b.c.d"), or "(none)".
std::string fileVersionOf(const wchar_t* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  // No version resource, or an unreadable file, gives size 0 and "(none)".
  if (size == 0) return "(none)";
  std::vector<unsigned char> data(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // Each step of reading the version record ends in the same "(none)", including a fixed block
  // shorter than VS_FIXEDFILEINFO.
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
  // Exactly one argument is allowed, and it must not look like an option, so "info --help" is
  // never taken as a DLL name.
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    return fail(kExitBadUse, "info wants exactly one argument, the plug-in DLL");
  }
  PluginModule plugin;
  std::string error;
  if (!plugin.load(args[0], &error)) return fail(kExitBadUse, error);
  const PluginDescriptor& d = plugin.descriptor();

  wchar_t fullPath[MAX_PATH] = {};
  // The full path of the loaded module is used both for display and for reading the version
  // record.
  GetModuleFileNameW(plugin.handle(), fullPath, MAX_PATH);
  std::string text;
  text += format("qvf-host:          %s\n", QVF_VERSION);
  text += format("plug-in:           %s\n", toUtf8(fullPath).c_str());
  text += format("file version:      %s\n", fileVersionOf(fullPath).c_str());
  text += format("interface version: %ld\n", static_cast<long>(plugin.version()));
  text += format("display name:      %s\n", cp1251ToUtf8(d.name).c_str());
  // Printed only when the two name pointers differ; a null second name prints "(none)".
  if (d.name2 != d.name) text += format("second name field: %s\n", d.name2 != nullptr ? cp1251ToUtf8(d.name2).c_str() : "(none)");
  text += "exports:\n";
  // Both export names are looked up, and one that is absent is simply skipped.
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
  // The loop runs over indexes 0 to 5 of kEntryPointNames and entryPoint.
  for (int i = 0; i < 6; ++i) {
    text += format("  %-13s %s\n", kEntryPointNames[i], plugin.describeAddress(entryPoint(d, i)).c_str());
  }
  // The whole listing is built first and written in one call at the end.
  writeOut(text);
  return kExitOk;
}

}  // namespace qvf::host
