// PlanetKind: the five bodies the planet view can paint. The theme tokens name
// one per tab, so this small header stands apart from the view itself.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

enum class PlanetKind { earth, moon, sun, jupiter, mars };

// "earth", "moon", "sun", "jupiter", "mars": the names QML passes as `kind`.
QString planetKindName(PlanetKind kind);
// Exact, case-sensitive match of the five names; anything else gives nothing.
std::optional<PlanetKind> planetKindFromName(QStringView name);
// Fixed Chinese name for assistive technologies, the same in every language.
QString planetAccessibleName(PlanetKind kind);
