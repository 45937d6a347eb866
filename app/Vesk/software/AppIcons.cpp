#include "software/AppIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPixmap>
#include <QQmlEngine>
#include <QQuickAsyncImageProvider>
#include <QStandardPaths>
#include <QUrl>

#include "services/Lanes.h"

namespace AppIcons {
namespace {

// QIcon's theme lookup keeps caches of its own: one lookup at a time.
Lane& iconLane() { return Lane::of(lanes::softwareIcons); }

constexpr int kNaturalSize = 128;

// The icon files in the hicolor folders (largest bitmaps first, then the
// vector form) and then the pixmaps folders of every data folder, in the
// order they are tried.
QStringList fallbackPaths(const QString& icon) {
  static QMutex mutex;
  static QHash<QString, QStringList> cache;
  {
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(icon); it != cache.cend()) return *it;
  }
  const QStringList bases = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  QStringList candidates;
  for (const QString& base : bases) {
    for (const char* size : {"256x256", "128x128", "96x96", "64x64", "48x48", "scalable"}) {
      for (const char* ext : {".png", ".svg"}) candidates << base + "/icons/hicolor/" + size + "/apps/" + icon + ext;
    }
  }
  for (const QString& base : bases) {
    for (const char* ext : {".png", ".svg", ".xpm"}) candidates << base + "/pixmaps/" + icon + ext;
  }
  QStringList found;
  for (const QString& c : candidates) {
    if (QFileInfo(c).isFile()) found << c;
  }
  QMutexLocker lock(&mutex);
  cache.insert(icon, found);
  return found;
}

// Nothing to see: no picture, or not one pixel that is not fully
// transparent (an SVG whose paint refers to something it lacks draws so).
bool isBlank(const QImage& image) {
  if (image.isNull()) return true;
  if (!image.hasAlphaChannel()) return false;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(line[x]) != 0) return false;
    }
  }
  return true;
}

QImage readFile(const QString& path, const QSize& size) {
  QImageReader reader(path);
  const QSize natural = reader.size();
  if (size.isValid() && !size.isEmpty() && natural.isValid()) {
    // A vector icon is drawn at the size asked for, not scaled up afterwards.
    reader.setScaledSize(natural.scaled(size, Qt::KeepAspectRatio));
  }
  QImage out = reader.read();
  if (!out.isNull() && size.isValid() && !size.isEmpty() && out.size() != size &&
      (out.width() > size.width() || out.height() > size.height())) {
    out = out.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return out;
}

// An application without a readable icon gets a plain tile.
QImage placeholder(const QSize& size) {
  QImage tile(64, 64, QImage::Format_ARGB32_Premultiplied);
  tile.fill(Qt::transparent);
  QPainter p(&tile);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 20));
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);
  p.end();
  if (size.isValid() && !size.isEmpty()) return tile.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return tile;
}

class IconResponse final : public QQuickImageResponse {
 public:
  IconResponse(const QString& icon, const QSize& size) {
    iconLane().run(this, [icon, size] { return image(icon, size); }, [this](const QImage& drawn) {
      m_image = drawn;
      emit finished();
    });
  }
  QQuickTextureFactory* textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }

 private:
  QImage m_image;
};

class IconProvider final : public QQuickAsyncImageProvider {
 public:
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requested) override {
    return new IconResponse(QUrl::fromPercentEncoding(id.toLatin1()), requested);
  }
};

}  // namespace

QString url(const QString& icon) {
  if (icon.isEmpty()) return {};
  return QStringLiteral("image://appicon/") + QString::fromLatin1(QUrl::toPercentEncoding(icon));
}

QImage image(const QString& icon, const QSize& size) {
  // Each source in turn until one draws something: a picture that parses
  // but draws nothing is no icon, and the next form is tried.
  QImage out;
  auto tryFile = [&](const QString& path) {
    if (isBlank(out) && QFileInfo(path).isFile()) out = readFile(path, size);
  };
  if (QDir::isAbsolutePath(icon)) {
    tryFile(icon);
    // The other forms of the same picture beside it.
    const QFileInfo info(icon);
    for (const char* ext : {".png", ".svg", ".xpm"}) {
      const QString sibling = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(ext);
      if (sibling != icon) tryFile(sibling);
    }
  } else if (!icon.isEmpty() && !icon.contains(QLatin1Char('/'))) {
    const QIcon themed = QIcon::fromTheme(icon);
    if (!themed.isNull()) {
      const QSize want = size.isValid() && !size.isEmpty() ? size : QSize(kNaturalSize, kNaturalSize);
      out = themed.pixmap(want).toImage();
    }
    for (const QString& path : fallbackPaths(icon)) tryFile(path);
  }
  return isBlank(out) ? placeholder(size) : out;
}

void install(QQmlEngine* engine) {
  if (engine != nullptr && engine->imageProvider(QStringLiteral("appicon")) == nullptr) {
    engine->addImageProvider(QStringLiteral("appicon"), new IconProvider);
  }
}

}  // namespace AppIcons
