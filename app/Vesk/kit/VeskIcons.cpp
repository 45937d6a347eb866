/*
 * Turns an icon name into a filled shape and paints it. draw() runs the chain: lucideName()
 * settles which icon is meant, path() fetches its centre lines in 24-unit space, and outline()
 * widens them into an area placed over the target rectangle; either lookup can end the chain with
 * nothing drawn. The name tables and colours are built on first use and then only read. The cache
 * inside path() is the one thing that keeps changing, which is what ties path() and draw() to a
 * single thread.
 */
#include "VeskIcons.h"

#include <QBrush>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <algorithm>

#include "IconData.h"
#include "SvgPathParser.h"

// Turns the entry list into a hash once, so that the lookups in lucideName() and path() need no
// scan. Should a name occur twice in the entries, the later path wins, because insert() replaces
// the value.
const QHash<QString, QString>& LucideData::paths() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> t;
    t.reserve(qsizetype(entries().size()));
    for (const Entry& e : entries()) t.insert(QString::fromLatin1(e.name), QString::fromLatin1(e.path));
    return t;
  }();
  return table;
}

namespace VeskIcons {

const QColor& brand() {
  // fromRgbF takes channels from 0 to 1. The float divisor matters: 91 / 255 in integers would be
  // 0, while 91 / 255.0f gives about 0.357.
  static const QColor c = QColor::fromRgbF(91 / 255.0f, 140 / 255.0f, 1.0f, 1.0f);
  return c;
}
const QColor& brandEnd() {
  static const QColor c = QColor::fromRgbF(176 / 255.0f, 136 / 255.0f, 1.0f, 1.0f);
  return c;
}
const QColor& badgeFill() {
  static const QColor c = [] {
    // Works on a copy, so the alpha change leaves the shared brand colour opaque.
    QColor b = brand();
    b.setAlphaF(0.16f);
    return b;
  }();
  return c;
}

// Several symbols may share one icon: "trash", "trash.fill" and "trash.circle.fill" all give
// "trash-2", so filled variants look the same as plain ones. Nothing here checks that the target
// exists in the icon data; lucideName() does that on each lookup.
const QHash<QString, QString>& sfToLucide() {
  static const QHash<QString, QString> table = [] {
    static const char* const pairs[][2] = {
        {"gearshape", "settings"}, {"gearshape.2", "cog"}, {"magnifyingglass", "search"},
        {"arrow.clockwise", "rotate-cw"}, {"arrow.triangle.2.circlepath", "refresh-cw"},
        {"xmark", "x"}, {"checkmark", "check"}, {"chevron.down", "chevron-down"},
        {"chevron.up", "chevron-up"}, {"chevron.left", "chevron-left"},
        {"chevron.right", "chevron-right"}, {"arrow.up", "arrow-up"}, {"arrow.down", "arrow-down"},
        {"arrow.up.circle", "circle-arrow-up"}, {"arrow.down.circle", "circle-arrow-down"},
        {"arrow.up.arrow.down", "arrow-up-down"}, {"arrow.uturn.right", "corner-up-right"},
        {"square.and.arrow.up", "share"}, {"doc.on.doc", "copy"}, {"eye", "eye"},
        {"eye.slash", "eye-off"}, {"info.circle", "info"}, {"scope", "crosshair"},
        {"play.fill", "play"}, {"hourglass", "hourglass"}, {"sparkles", "sparkles"},
        {"sparkles.rectangle.stack", "wand-sparkles"}, {"slider.horizontal.3", "sliders-horizontal"},
        {"checklist", "list-checks"}, {"circle", "circle"}, {"checkmark.circle", "circle-check"},
        {"checkmark.circle.fill", "circle-check"}, {"checkmark.seal", "badge-check"},
        {"checkmark.shield", "shield-check"}, {"xmark.shield", "shield-x"},
        {"exclamationmark.shield", "shield-alert"}, {"exclamationmark.triangle", "triangle-alert"},
        {"exclamationmark.triangle.fill", "triangle-alert"}, {"lock", "lock"}, {"lock.fill", "lock"},
        {"lock.shield", "shield"}, {"lock.shield.fill", "shield"}, {"lock.rotation", "rotate-ccw-key"},
        {"key", "key-round"}, {"bell", "bell"}, {"bell.badge", "bell-dot"}, {"bell.slash", "bell-off"},
        {"hand.raised.fill", "hand"}, {"heart.fill", "heart"}, {"bolt.fill", "zap"}, {"doc", "file"},
        {"doc.text", "file-text"}, {"doc.badge.gearshape", "file-cog"},
        {"doc.on.clipboard", "clipboard-copy"}, {"arrow.down.doc", "file-down"}, {"folder", "folder"},
        {"folder.fill", "folder"}, {"folder.badge.minus", "folder-minus"}, {"archivebox", "archive"},
        {"shippingbox", "box"}, {"cube", "box"}, {"cube.box", "package"}, {"tray", "inbox"},
        {"trash", "trash-2"}, {"trash.fill", "trash-2"}, {"trash.circle.fill", "trash-2"},
        {"externaldrive.fill", "hard-drive"}, {"externaldrive.badge.minus", "hard-drive-download"},
        {"internaldrive", "hard-drive"}, {"cylinder", "database"}, {"cylinder.split.1x2", "database"},
        {"clock.arrow.circlepath", "history"}, {"list.bullet.rectangle", "logs"}, {"photo", "image"},
        {"photo.on.rectangle.angled", "images"}, {"film", "film"}, {"waveform", "audio-waveform"},
        {"paintpalette", "palette"}, {"paintpalette.fill", "palette"}, {"hammer", "hammer"},
        {"hammer.fill", "hammer"}, {"app.badge", "layout-grid"}, {"app.dashed", "square-dashed"},
        {"macwindow", "app-window-mac"}, {"macwindow.on.rectangle", "app-window"},
        {"terminal", "terminal"}, {"keyboard", "keyboard"}, {"laptopcomputer", "laptop"},
        {"desktopcomputer", "monitor"}, {"cpu", "cpu"}, {"cpu.fill", "cpu"},
        {"memorychip", "memory-stick"}, {"square.stack.3d.up", "layers"}, {"fan", "fan"},
        {"fanblades.fill", "fan"}, {"thermometer.medium", "thermometer"},
        {"battery.100", "battery-full"}, {"powerplug", "plug"}, {"powerplug.fill", "plug-zap"},
        {"network", "globe"}, {"wifi", "wifi"}, {"clock", "clock"}, {"sun.max", "sun"},
        {"sun.max.fill", "sun"}, {"chart.pie.fill", "chart-pie"},
        {"waveform.path.ecg.rectangle", "activity"}, {"person.crop.circle", "circle-user"},
        {"person.crop.circle.badge.xmark", "user-x"}, {"brain", "brain"}, {"mug", "coffee"},
        {"bubble.left.and.bubble.right", "messages-square"},
        {"bubble.left.and.bubble.right.fill", "messages-square"}, {"message.fill", "message-circle"},
        {"envelope.fill", "mail"},
    };
    QHash<QString, QString> t;
    t.reserve(std::size(pairs));
    for (const auto& p : pairs) t.insert(QString::fromLatin1(p[0]), QString::fromLatin1(p[1]));
    return t;
  }();
  return table;
}

// The icon data is asked before the symbol table, so a name found in both is drawn as the icon of
// that very name. Otherwise "gearshape" goes through the table to "settings", which is returned
// only if the data holds it; a table entry without an icon counts as unknown.
std::optional<QString> lucideName(const QString& name) {
  const auto& paths = LucideData::paths();
  if (paths.contains(name)) return name;
  const auto it = sfToLucide().constFind(name);
  if (it != sfToLucide().constEnd() && paths.contains(*it)) return *it;
  return std::nullopt;
}

// Expects a Lucide name; a symbol name has to pass through lucideName() first. The path is
// returned as a copy, which is cheap because QPainterPath shares its data, and stays valid
// whatever happens to the cache later.
std::optional<QPainterPath> path(const QString& lucide) {
  static QHash<QString, QPainterPath> cache;  // GUI thread only; at most 100 entries
  const auto hit = cache.constFind(lucide);
  if (hit != cache.constEnd()) return *hit;
  const auto data = LucideData::paths().constFind(lucide);
  // Misses are not cached, so unknown names cannot make the cache grow.
  if (data == LucideData::paths().constEnd()) return std::nullopt;
  const QPainterPath parsed = SVGPathParser::parse(*data);
  cache.insert(lucide, parsed);
  return parsed;
}

// An id outside the table still gets a name, "folder", so callers need no empty case. The result
// is a Lucide name, ready for path() or draw().
QString category(const QString& id) {
  static const QHash<QString, QString> table = {
      {QStringLiteral("app"), QStringLiteral("app-window")},
      {QStringLiteral("comm"), QStringLiteral("messages-square")},
      {QStringLiteral("design"), QStringLiteral("palette")},
      {QStringLiteral("developer"), QStringLiteral("code-xml")},
      {QStringLiteral("uninstall"), QStringLiteral("package-x")},
      {QStringLiteral("system"), QStringLiteral("cpu")},
      {QStringLiteral("trash"), QStringLiteral("trash-2")},
      {QStringLiteral("manual"), QStringLiteral("hand")},
  };
  return table.value(id, QStringLiteral("folder"));
}

// Example: for a 16 x 16 rectangle at (0, 0) the side is 18.88 and the origin (-1.44, -1.44). The
// scale is 18.88 / 24, about 0.787, so the icon's centre (12, 12) lands on (8, 8), the middle of
// the rectangle, and the 2-unit stroke becomes about 1.57 wide.
QPainterPath outline(const QPainterPath& iconPath, const QRectF& rect) {
  // Taking the larger side keeps the drawing square: a 20 x 10 rectangle gives 23.6 both ways,
  // which reaches past its top and bottom.
  const double side = std::max(rect.width(), rect.height()) * 1.18;
  const QPointF origin(rect.center().x() - side / 2, rect.center().y() - side / 2);
  QPainterPathStroker stroker;
  stroker.setWidth(2);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setMiterLimit(10);
  // The stroke is made in icon units, before the mapping, so its width grows with the icon.
  // Stroking the mapped path instead would give every size the same 2-unit line.
  const QPainterPath area = stroker.createStroke(iconPath);
  QTransform m;
  // QTransform applies the operation added last to the points first. With the two calls swapped,
  // the origin would be scaled too: -1.44 would become about -1.13 and the icon would sit off
  // centre.
  m.translate(origin.x(), origin.y());
  m.scale(side / 24.0, side / 24.0);  // scale first, then translate
  return m.map(area);
}

// Both lookups come before the painter is touched, so a false return leaves it as it was.
bool draw(QPainter& painter, const QString& name, const QRectF& rect, const QBrush& brush) {
  const auto lucide = lucideName(name);
  if (!lucide) return false;
  const auto p = path(*lucide);
  if (!p) return false;
  // The save and restore pair gives the caller back its own pen, brush and render hints.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The area already contains the stroke's width; an active pen would draw round its edge and
  // thicken the icon.
  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  painter.drawPath(outline(*p, rect));
  painter.restore();
  return true;
}

}  // namespace VeskIcons
