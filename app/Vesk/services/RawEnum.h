// Enumerations whose values have text raw values: the case for a raw value.
#ifndef VESK_APP_RAWENUM_H_
#define VESK_APP_RAWENUM_H_

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

// The case of `all` whose raw value is exactly `raw`; none for any other text.
template <class E, std::size_t N>
std::optional<E> enumFromRaw(const QString& raw, const std::array<E, N>& all, QString (*name)(E)) {
  for (E e : all) {
    if (name(e) == raw) return e;
  }
  return std::nullopt;
}

#endif  // VESK_APP_RAWENUM_H_
