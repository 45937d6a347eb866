// env: what the engine takes from its process environment.
// Thread safety: reads only (getenv, the password database through the
// reentrant getpwuid_r); never writes the environment.
#ifndef VESK_CORE_ENV_H_
#define VESK_CORE_ENV_H_

#include <optional>
#include <string>

namespace vesk {

// The user's home folder, read afresh at every call. Fails closed:
//  1. HOME when it is set, absolute, valid UTF-8 and not "/" itself;
//  2. otherwise the password database's home of the real user id, under
//     the same conditions;
//  3. otherwise nullopt: the caller must then refuse every path, because
//     the gate's checks of the home folder would silently be skipped.
// Never the empty text.
std::optional<std::string> home_folder();

// The value of an environment variable when it is set and valid UTF-8 (the
// empty value included).
std::optional<std::string> env_text(const char* name);

}  // namespace vesk

#endif  // VESK_CORE_ENV_H_
