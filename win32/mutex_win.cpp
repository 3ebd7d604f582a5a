/*
 * Implements Mutex as a Windows critical section kept in the object's own storage: the constructor
 * initialises it, the destructor deletes it, and lock and unlock enter and leave it.
 */
#include "settings/mutex.h"

#include <windows.h>

namespace qvf {
namespace {

CRITICAL_SECTION* section(unsigned char* state) { return reinterpret_cast<CRITICAL_SECTION*>(state); }

}  // namespace

// Compilation stops here unless Mutex is at least as large and as strictly aligned as a critical
// section.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Mutex) && alignof(CRITICAL_SECTION) <= alignof(Mutex));

// Cannot fail on Windows XP and later.
Mutex::Mutex() { InitializeCriticalSection(section(state_)); }

Mutex::~Mutex() { DeleteCriticalSection(section(state_)); }

void Mutex::lock() { EnterCriticalSection(section(state_)); }

void Mutex::unlock() { LeaveCriticalSection(section(state_)); }

}  // namespace qvf
