#include "plugin/runtime_threads.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace __gnu_cxx {
// Frees the C++ runtime's emergency exception pool where one is linked
// (allocated when the module loads, otherwise never freed).
void __freeres() noexcept;
}  // namespace __gnu_cxx

namespace qvf::plugin {
namespace {

// Waits a little longer on each round: a few processor pauses, then giving
// up the time slice, then 1 ms sleeps (so a waiting thread never starves the
// one it waits for).
void pause(unsigned& round) {
  ++round;
  if (round < 16) {
    YieldProcessor();
  } else {
    Sleep(round < 32 ? 0 : 1);
  }
}

LONG volatile* asLong(void* word) { return static_cast<LONG volatile*>(word); }

// A word lock: 1 held; anything else free (0 after init, the static
// initialisers -1, -2, -3). Not recursive; the runtime takes none twice.
constexpr LONG kHeld = 1;

void lockWord(intptr_t* word) {
  static_assert(sizeof(intptr_t) == sizeof(LONG));
  for (unsigned round = 0;;) {
    LONG seen = *asLong(word);
    if (seen != kHeld && InterlockedCompareExchange(asLong(word), kHeld, seen) == seen) return;
    pause(round);
  }
}

void unlockWord(intptr_t* word) { InterlockedExchange(asLong(word), 0); }

// TLS keys: at most kMaxKeys (the runtime makes one, for TLS emulation).
constexpr unsigned kMaxKeys = 4;

struct Key {
  DWORD index;
  void (*destructor)(void*);
};

// Every value stored for a thread, so its destructor runs when that thread
// ends or the module unloads, whichever comes first.
struct ThreadValue {
  ThreadValue* next;
  DWORD thread;
  unsigned key;
  void* value;
};

intptr_t gTablesLock = 0;
Key gKeys[kMaxKeys];
unsigned gKeyCount = 0;
bool gReleased = false;
ThreadValue* gValues = nullptr;

class TablesLock {
 public:
  TablesLock() { lockWord(&gTablesLock); }
  ~TablesLock() { unlockWord(&gTablesLock); }
  TablesLock(const TablesLock&) = delete;
  TablesLock& operator=(const TablesLock&) = delete;
};

// Unlinks the values of one thread (every thread when thread is 0).
ThreadValue* takeValues(DWORD thread) {
  TablesLock lock;
  ThreadValue* taken = nullptr;
  for (ThreadValue** link = &gValues; *link != nullptr;) {
    ThreadValue* node = *link;
    if (thread == 0 || node->thread == thread) {
      *link = node->next;
      node->next = taken;
      taken = node;
    } else {
      link = &node->next;
    }
  }
  return taken;
}

// Runs the destructors of the unlinked values and frees their records.
void destroyValues(ThreadValue* values, bool clearSlots) {
  while (values != nullptr) {
    ThreadValue* node = values;
    values = node->next;
    void (*destructor)(void*) = nullptr;
    DWORD index = TLS_OUT_OF_INDEXES;
    {
      TablesLock lock;
      if (node->key < gKeyCount) {
        destructor = gKeys[node->key].destructor;
        index = gKeys[node->key].index;
      }
    }
    if (clearSlots && index != TLS_OUT_OF_INDEXES) TlsSetValue(index, nullptr);
    if (destructor != nullptr) destructor(node->value);
    std::free(node);
  }
}

// Records value as the calling thread's value of key (removes the record
// for a null value).
int recordValue(unsigned key, void* value) {
  const DWORD thread = GetCurrentThreadId();
  ThreadValue* spare = value != nullptr ? static_cast<ThreadValue*>(std::malloc(sizeof(ThreadValue))) : nullptr;
  TablesLock lock;
  for (ThreadValue** link = &gValues; *link != nullptr; link = &(*link)->next) {
    ThreadValue* node = *link;
    if (node->thread != thread || node->key != key) continue;
    if (value != nullptr) {
      node->value = value;
    } else {
      *link = node->next;
      std::free(node);
    }
    std::free(spare);
    return 0;
  }
  if (value == nullptr) return 0;
  if (spare == nullptr) return ENOMEM;
  *spare = ThreadValue{gValues, thread, key, value};
  gValues = spare;
  return 0;
}

}  // namespace

void releaseThreadValues() { destroyValues(takeValues(GetCurrentThreadId()), true); }

void releaseRuntimeState() {
  destroyValues(takeValues(0), true);
  {
    TablesLock lock;
    for (unsigned key = 0; key < gKeyCount; ++key) TlsFree(gKeys[key].index);
    gKeyCount = 0;
    gReleased = true;
  }
  __gnu_cxx::__freeres();
}

}  // namespace qvf::plugin

// The calls as the runtime's objects name them (types as the thread library
// declares them: mutex a pointer-sized word, once a long, key an unsigned).
extern "C" {

using qvf::plugin::TablesLock;

int pthread_mutex_init(intptr_t* mutex, const void* /*attributes*/) {
  *mutex = 0;
  return 0;
}

int pthread_mutex_destroy(intptr_t* mutex) {
  *mutex = 0;
  return 0;
}

int pthread_mutex_lock(intptr_t* mutex) {
  qvf::plugin::lockWord(mutex);
  return 0;
}

int pthread_mutex_unlock(intptr_t* mutex) {
  qvf::plugin::unlockWord(mutex);
  return 0;
}

// 0 not run yet, 1 running, 2 done.
int pthread_once(long* once, void (*function)()) {
  LONG volatile* state = qvf::plugin::asLong(once);
  if (InterlockedCompareExchange(state, 1, 0) == 0) {
    function();
    InterlockedExchange(state, 2);
    return 0;
  }
  for (unsigned round = 0; *state != 2;) qvf::plugin::pause(round);
  return 0;
}

int pthread_key_create(unsigned* key, void (*destructor)(void*)) {
  TablesLock lock;
  if (qvf::plugin::gReleased) {
    // After the unload's clean-up (a static destructor's exception): a key
    // that stores nothing, rather than a failure the runtime aborts on.
    *key = qvf::plugin::kMaxKeys;
    return 0;
  }
  if (qvf::plugin::gKeyCount == qvf::plugin::kMaxKeys) return EAGAIN;
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return EAGAIN;
  qvf::plugin::gKeys[qvf::plugin::gKeyCount] = qvf::plugin::Key{index, destructor};
  *key = qvf::plugin::gKeyCount++;
  return 0;
}

// TlsGetValue clears the thread's last error; the caller's value is kept.
void* pthread_getspecific(unsigned key) {
  DWORD index = TLS_OUT_OF_INDEXES;
  {
    TablesLock lock;
    if (key < qvf::plugin::gKeyCount) index = qvf::plugin::gKeys[key].index;
  }
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  const DWORD lastError = GetLastError();
  void* value = TlsGetValue(index);
  SetLastError(lastError);
  return value;
}

int pthread_setspecific(unsigned key, const void* value) {
  DWORD index = TLS_OUT_OF_INDEXES;
  {
    TablesLock lock;
    if (key < qvf::plugin::gKeyCount) index = qvf::plugin::gKeys[key].index;
  }
  if (index == TLS_OUT_OF_INDEXES) return EINVAL;
  int result = qvf::plugin::recordValue(key, const_cast<void*>(value));
  if (result != 0) return result;
  return TlsSetValue(index, const_cast<void*>(value)) ? 0 : ENOMEM;
}

// Guards of function-local statics (64-bit guard word; the compiler's inline
// check reads its first byte as "initialised", the second half is ours:
// 1 while one thread initialises).
int __cxa_guard_acquire(uint64_t* guard) {
  volatile unsigned char* done = reinterpret_cast<volatile unsigned char*>(guard);
  LONG volatile* busy = reinterpret_cast<LONG volatile*>(guard) + 1;
  for (unsigned round = 0;;) {
    if (*done != 0) return 0;
    if (InterlockedCompareExchange(busy, 1, 0) == 0) {
      if (*done == 0) return 1;
      InterlockedExchange(busy, 0);
      return 0;
    }
    qvf::plugin::pause(round);
  }
}

void __cxa_guard_release(uint64_t* guard) {
  MemoryBarrier();
  *reinterpret_cast<volatile unsigned char*>(guard) = 1;
  InterlockedExchange(reinterpret_cast<LONG volatile*>(guard) + 1, 0);
}

void __cxa_guard_abort(uint64_t* guard) { InterlockedExchange(reinterpret_cast<LONG volatile*>(guard) + 1, 0); }

}  // extern "C"
