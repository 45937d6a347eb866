// Scoring of one word against one name: the four token modes, the fuzzy
// subsequence scorer with its bonuses and penalties, the one- and two-edit
// typo scorers, and the mask gate that decides whether they are worth running.
//
// Contract: pure, reentrant functions; no allocation. A failed match is an
// empty optional, never a sentinel score. Name bytes are compared with their
// ASCII letters lowered; texts are already lower case and never empty.
#ifndef VESK_TRAWL_QUERY_SCORE_H_
#define VESK_TRAWL_QUERY_SCORE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "query/query.h"

namespace trawl::query {

// Token-score flags.
constexpr uint32_t RUN_FUZZY = 0x1;
constexpr uint32_t RUN_TYPO = 0x100;
constexpr uint32_t AFTER_SPACES = 0xFF0000;
constexpr uint32_t ALL_SCORERS = 0x10101;

struct Gate {
  bool passes;
  uint32_t flags;
};
Gate gate(const Token& t, uint64_t mask);

std::optional<int32_t> token_score(std::string_view name, uint32_t flags, const Token& t);
std::optional<int32_t> fuzzy_score_capped(std::string_view name, std::string_view text, int32_t cap);
int32_t single_score(std::string_view name, size_t p, int32_t cap);

std::optional<int32_t> typo_at(std::string_view name, size_t pos, std::string_view text);
std::optional<int32_t> typo_score(std::string_view name, bool after_spaces, std::string_view text);
std::optional<int32_t> deep_typo_score(std::string_view name, std::string_view text, uint32_t k);

// Position bonus of name byte p (word starts and case changes).
int32_t bonus(std::string_view name, size_t p);
bool is_separator(uint8_t c);

}  // namespace trawl::query

#endif  // VESK_TRAWL_QUERY_SCORE_H_
