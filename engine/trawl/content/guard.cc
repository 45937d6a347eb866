/*
 * Keeps reads of registered mappings going after a SIGBUS. guard_map claims a table entry and
 * publishes its range, on_bus searches the table without a lock and maps a zero page over the lost
 * one, and guard_faulted reports that this happened. The handler ignores an entry whose base is 0,
 * so the base is stored last on registering and cleared first on release.
 */
#include "content/guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace trawl::content {

namespace {

constexpr int SLOTS = 4096;

struct Slot {
  std::atomic<uintptr_t> base{0};
  std::atomic<size_t> len{0};
  std::atomic<bool> faulted{false};
  std::atomic<bool> taken{false};
};

Slot slots[SLOTS];
struct sigaction previous{};
std::once_flag installed;

void on_bus(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& s : slots) {
    const uintptr_t base = s.base.load(std::memory_order_acquire);
    if (base == 0 || at < base || at - base >= s.len.load(std::memory_order_acquire)) continue;
    // Rounds down to the page start: with 4096-byte pages, 0x5123 gives 0x5000.
    const uintptr_t page = at & ~(static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
    void* zero = mmap(reinterpret_cast<void*>(page), static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_READ,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zero == MAP_FAILED) break;
    s.faulted.store(true, std::memory_order_release);
    return;  // the read is made again, over zeros
  }
  // Not a guarded mapping: what would have happened without this handler.
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
    return;
  }
  // Back to the default: the faulting read, made again, ends the process.
  signal(SIGBUS, SIG_DFL);
}

void install() {
  struct sigaction sa{};
  sa.sa_sigaction = on_bus;
  // SA_NODEFER leaves SIGBUS unblocked while this handler, or an earlier one it calls, is running.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &previous);
}

}  // namespace

int guard_map(const void* base, size_t len) {
  if (!base || len == 0) return -1;
  std::call_once(installed, install);
  for (int i = 0; i < SLOTS; ++i) {
    bool free = false;
    // A failed exchange overwrites `free`, hence a fresh one for each entry.
    if (!slots[i].taken.compare_exchange_strong(free, true)) continue;
    // Clears the mark of the entry's former mapping before the new range becomes visible.
    slots[i].faulted.store(false);
    slots[i].len.store(len, std::memory_order_release);
    slots[i].base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    return i;
  }
  return -1;
}

void unguard_map(int slot) {
  if (slot < 0 || slot >= SLOTS) return;
  slots[slot].base.store(0, std::memory_order_release);
  slots[slot].len.store(0, std::memory_order_release);
  // Released last, as another thread may claim the entry at once.
  slots[slot].taken.store(false, std::memory_order_release);
}

bool guard_faulted(int slot) { return slot >= 0 && slot < SLOTS && slots[slot].faulted.load(std::memory_order_acquire); }

}  // namespace trawl::content
