// A fake engine behind the bridge's export table: every JSON export answers
// the text set in `reply` (or a null pointer), records the request it got,
// and the fake free checks that each reply is given back exactly once.
// Pages ask from several lanes at once, so what it records is kept under
// one lock.
#pragma once

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/VeskEngine.h"

struct FakeEngine {
  static inline std::optional<std::string> reply;  // nothing: a null pointer
  static inline std::vector<std::string> requests;
  static inline std::set<char*> outstanding;
  static inline int frees = 0;
  static inline int doubleFrees = 0;
  static inline int indexStops = 0;
  static inline std::vector<uint64_t> progressReports;  // sent during a progress scan
  static inline std::mutex mutex;

  static void reset() {
    std::lock_guard lock(mutex);
    reply.reset();
    requests.clear();
    outstanding.clear();
    frees = doubleFrees = indexStops = 0;
    progressReports.clear();
  }

  static char* answer(const char* request) {
    std::lock_guard lock(mutex);
    requests.emplace_back(request != nullptr ? request : "");
    if (!reply) return nullptr;
    char* out = static_cast<char*>(std::malloc(reply->size() + 1));
    std::memcpy(out, reply->c_str(), reply->size() + 1);
    outstanding.insert(out);
    return out;
  }
  static char* answer0() { return answer(""); }
  static char* answer2(const char* a, const char* b) { return answer((std::string(a) + "|" + b).c_str()); }
  static char* progress(const char* request, vesk_progress_fn cb, void* ctx) {
    for (uint64_t b : progressReports) cb(b, ctx);
    return answer(request);
  }
  static void freeString(char* s) {
    std::lock_guard lock(mutex);
    if (outstanding.erase(s) == 0) {
      ++doubleFrees;
      return;
    }
    ++frees;
    std::free(s);
  }
  static uint64_t dirSize(const char* path) {
    std::lock_guard lock(mutex);
    requests.emplace_back(path);
    return 0xFFFFFFFFFFFFFFFFull;
  }
  static void indexStop() {
    std::lock_guard lock(mutex);
    ++indexStops;
  }

  static const EngineExports& table() {
    static const EngineExports t = {
        answer0,  freeString, answer,   dirSize, answer, answer,  indexStop, answer, answer, answer, progress,
        answer0,  answer,     answer0,  answer,  answer, answer,  answer,    answer, answer2, answer,
    };
    return t;
  }
};

// Puts the fake in place for one scope.
struct UseFakeEngine {
  UseFakeEngine() {
    FakeEngine::reset();
    VeskEngine::setExports(&FakeEngine::table());
  }
  ~UseFakeEngine() {
    VeskEngine::setExports(nullptr);
    FakeEngine::reset();
  }
};
