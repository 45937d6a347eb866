// Candidate names of one word, 64 at a time, from the index's bit-sliced
// name features: names that may hold the word as written, names that may hold
// it within its typo allowance, and their union.
//
// Contract: a TokenBits borrows rows of its Index, which must outlive it.
// word() is a pure function and may run on any number of threads at once.
#ifndef VESK_TRAWL_QUERY_BITS_H_
#define VESK_TRAWL_QUERY_BITS_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "index.h"
#include "query/query.h"

namespace trawl::query {

struct WordSets {
  uint64_t any, exact, typo;
};

class TokenBits {
 public:
  TokenBits(const index::Index& index, const Token& t);
  WordSets word(uint64_t w) const;
  // Sum of popcount(any) over `count` words from `start`, every `step`.
  double sample(uint64_t start, uint64_t step, uint64_t count) const;

 private:
  struct Class {
    const uint64_t* a;
    const uint64_t* b;
    bool countable;
    bool tail;
  };
  struct Char {
    const uint64_t* first;   // the byte's class in the name's first half
    const uint64_t* second;  // and in its second half
    uint64_t editable;       // all ones when a typo may edit this byte
  };
  std::vector<Char> chars_;
  std::vector<Class> classes_;
  // Word-start rows of the token's first byte and, under deep typos, of
  // its second.
  std::optional<std::array<const uint64_t*, 2>> leads_;
  uint32_t allowance_;
  bool second_lead_;
  bool deep_;
  uint64_t words_;
};

}  // namespace trawl::query

#endif  // VESK_TRAWL_QUERY_BITS_H_
