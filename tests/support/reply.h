// Reading an export's reply in tests: copies the text and gives the reply
// back with vesk_free_string(), so every test frees what it gets.
#ifndef VESK_TESTS_SUPPORT_REPLY_H_
#define VESK_TESTS_SUPPORT_REPLY_H_

#include <gtest/gtest.h>

#include <string>

#include "vesk.h"

namespace vesk::testing {

// Takes ownership of an export's reply; a NULL reply fails the test.
inline std::string take(char* reply) {
  EXPECT_NE(reply, nullptr);
  if (reply == nullptr) return {};
  std::string out(reply);
  vesk_free_string(reply);
  return out;
}

}  // namespace vesk::testing

#endif  // VESK_TESTS_SUPPORT_REPLY_H_
