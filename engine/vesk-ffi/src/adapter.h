// adapter: what every export of vesk.h does at its edge, so each export is
// a few lines: read the argument, call one vesk-core function, write the
// reply, hand it out.
//
//  - arg_text(): NULL and invalid UTF-8 become the empty text.
//  - reply(): runs the body, catches every exception ({"error":"internal"})
//    and hands the reply out with into_c. It leaves this thread's progress
//    state alone: an export called from inside a progress callback must not
//    empty the set of reported paths, which only installing or clearing the
//    sink does.
//  - guarded(): the same catch-all for exports that return a plain value.
//
// Thread safety: no shared state.
#ifndef VESK_FFI_ADAPTER_H_
#define VESK_FFI_ADAPTER_H_

#include <string>
#include <utility>

#include "json.h"
#include "model.h"

namespace vesk::ffi {

// The argument as text: NULL and text that is not valid UTF-8 are empty.
std::string arg_text(const char* s);

// The Plan as a reply: items whose path is not UTF-8 are dropped with a
// skipped line first, so "serialize failed" stays a last resort.
std::string plan_reply(Plan plan);

// `body` returns the reply text (std::string).
template <class Body>
char* reply(Body&& body) noexcept {
  try {
    return json::into_c(std::forward<Body>(body)());
  } catch (...) {
    return json::into_c(json::kInternalReply);
  }
}

// `body` returns a T; any exception gives `fallback`.
template <class T, class Body>
T guarded(T fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace vesk::ffi

#endif  // VESK_FFI_ADAPTER_H_
