/*
 * Turns C arguments into checked text, and plans into JSON after removing the items it cannot
 * carry.
 */
#include "adapter.h"

#include "utf8.h"

namespace vesk::ffi {

std::string arg_text(const char* s) {
  if (s == nullptr) return std::string();
  std::string text(s);
  if (!utf8::is_valid(text)) return std::string();
  return text;
}

std::string plan_reply(Plan plan) {
  json::drop_unwritable_items(plan);
  return json::to_json(plan);
}

}  // namespace vesk::ffi
