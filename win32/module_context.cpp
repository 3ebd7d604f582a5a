#include "win32/module_context.h"

namespace qvf::win32 {
namespace {

thread_local HMODULE tlsResourceModule = nullptr;

// Any address inside this module identifies it.
const char kModuleAnchor = 0;

}  // namespace

HMODULE moduleHandle() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          &kModuleAnchor, &module)) {
    return nullptr;
  }
  return module;
}

std::string moduleBaseName() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(moduleHandle(), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string name(path, length);
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

HMODULE currentResourceModule() { return tlsResourceModule; }

ModuleContextGuard::ModuleContextGuard() : previous_(tlsResourceModule) { tlsResourceModule = moduleHandle(); }

ModuleContextGuard::~ModuleContextGuard() { tlsResourceModule = previous_; }

}  // namespace qvf::win32
