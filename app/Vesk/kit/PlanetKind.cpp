/*
 * Maps each planet kind to its plain name and back, and to the name read out by assistive
 * technologies. The reverse lookup compares against the forward one, so the two cannot drift
 * apart.
 */
#include "PlanetKind.h"

#include "L10n.h"

QString planetKindName(PlanetKind kind) {
  switch (kind) {
    case PlanetKind::earth: return QStringLiteral("earth");
    case PlanetKind::moon: return QStringLiteral("moon");
    case PlanetKind::sun: return QStringLiteral("sun");
    case PlanetKind::jupiter: return QStringLiteral("jupiter");
    case PlanetKind::mars: return QStringLiteral("mars");
  }
  return QStringLiteral("earth");
}

std::optional<PlanetKind> planetKindFromName(QStringView name) {
  // A kind left out of this list would have a name that is never recognised.
  for (PlanetKind k : {PlanetKind::earth, PlanetKind::moon, PlanetKind::sun, PlanetKind::jupiter,
                       PlanetKind::mars}) {
    if (name == planetKindName(k)) return k;
  }
  return std::nullopt;
}

QString planetAccessibleName(PlanetKind kind) {
  switch (kind) {
    case PlanetKind::earth: return L10n::t(QStringLiteral("地球"));
    case PlanetKind::moon: return L10n::t(QStringLiteral("月球"));
    case PlanetKind::sun: return L10n::t(QStringLiteral("太阳"));
    case PlanetKind::jupiter: return L10n::t(QStringLiteral("木星"));
    case PlanetKind::mars: return L10n::t(QStringLiteral("火星"));
  }
  return {};
}
