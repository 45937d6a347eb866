// Version comparison of update feeds: dot-separated signed decimal numbers,
// anything else in a piece counting as 0. Pure; callable from any thread.
#ifndef VESK_APP_SOFTWARE_VERSIONCOMPARE_H_
#define VESK_APP_SOFTWARE_VERSIONCOMPARE_H_

#include <string_view>

// True when `candidate` is strictly newer than `installed`. Equal versions
// (2.0 and 2.0.0 included) are not newer. Text is read as UTF-8.
bool isVersionNewer(std::string_view candidate, std::string_view installed);

#endif  // VESK_APP_SOFTWARE_VERSIONCOMPARE_H_
