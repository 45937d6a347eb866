// A path handed to a shell is one single-quoted word: every single quote
// inside it is written as quote, backslash, quote, quote, so that no
// character of the path is interpreted.
#ifndef VESK_APP_CLEAN_SHELLQUOTE_H_
#define VESK_APP_CLEAN_SHELLQUOTE_H_

#include <string>

inline std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

#endif  // VESK_APP_CLEAN_SHELLQUOTE_H_
