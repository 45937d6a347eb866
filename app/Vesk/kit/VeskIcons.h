// VeskIcons: chooses and draws the kit's outline icons.
//
// Callers name an icon by a platform symbol name ("trash", "gearshape.2") or
// directly by a Lucide name ("trash-2"); a fixed table maps the symbol names.
// Outlines are parsed once per process and cached.
//
// Thread safety: the tables are immutable after a thread-safe first build;
// path() and its cache belong to the GUI thread (icon items resolve their
// path there, never in paint()).
#pragma once

#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;
class QBrush;

namespace VeskIcons {

const QColor& brand();      // 91, 140, 255
const QColor& brandEnd();   // 176, 136, 255
const QColor& badgeFill();  // brand at opacity 0.16

// Symbol name -> Lucide name, 114 pairs.
const QHash<QString, QString>& sfToLucide();

// The Lucide icon to draw for `name`: the name itself when it is a Lucide
// icon, else its table entry when that icon exists, else nothing.
std::optional<QString> lucideName(const QString& name);

// The parsed outline of a Lucide icon in its 24 x 24 space, or nothing.
std::optional<QPainterPath> path(const QString& lucideName);

// The Lucide icon of a clean category ("app", "trash", ...; else "folder").
QString category(const QString& id);

// The outline as a filled area for the rectangle `rect`: the drawing square
// is centred on it and 1.18 times its larger side; the stroke (2 units of 24,
// round caps and joins) scales with it.
QPainterPath outline(const QPainterPath& iconPath, const QRectF& rect);

// Draws `name` into `rect` with `brush`; an unknown name draws nothing (this
// platform has no symbol font to fall back on). Returns whether it drew.
bool draw(QPainter& painter, const QString& name, const QRectF& rect, const QBrush& brush);

}  // namespace VeskIcons
