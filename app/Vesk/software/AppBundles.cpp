// AppBundles: application bundles ("<name>.app" with an Info.plist), the
// second kind of installed application the inventory lists, and the property
// list reader they need. Linux has no bundle folder of its own; the reader
// also serves the advisories.
#include "software/AppBundles.h"

#include <plist/plist.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cstdlib>

namespace {

const QString kEmDash = QStringLiteral("\u2014");

// Not every file system records a creation time; Qt then returns an invalid date, which becomes an
// empty optional here.
std::optional<QDateTime> birthTime(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const QDateTime t = QFileInfo(path).birthTime();
  if (!t.isValid()) return std::nullopt;
  return t;
}

// Copies a property list node, with everything below it, into Qt values. Array items and
// dictionary values still belong to the tree and are not freed here; the strings, data buffers and
// keys that libplist allocates for the caller are.
QVariant plistToVariant(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      char* s = nullptr;
      plist_get_string_val(node, &s);
      QString out = QString::fromUtf8(s);
      free(s);
      return out;
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return b != 0;
    }
    case PLIST_UINT: {
      uint64_t v = 0;
      plist_get_uint_val(node, &v);
      return QVariant::fromValue<quint64>(v);
    }
    case PLIST_REAL: {
      double v = 0;
      plist_get_real_val(node, &v);
      return v;
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &d, &len);
      QByteArray out(d, qsizetype(len));
      free(d);
      return out;
    }
    case PLIST_ARRAY: {
      QVariantList out;
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) out.push_back(plistToVariant(plist_array_get_item(node, i)));
      return out;
    }
    case PLIST_DICT: {
      QVariantMap out;
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      while (iter != nullptr) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        // A null key is how libplist reports the end of the dictionary; the iterator itself does
        // not become null, so this is the loop's exit.
        if (key == nullptr) break;
        out.insert(QString::fromUtf8(key), plistToVariant(value));
        free(key);
      }
      free(iter);
      return out;
    }
    default:
      // Dates and other kinds are read by no caller; they keep their key.
      return QVariant(QString());
  }
}

}  // namespace

// Reads one bundle, or returns nothing when its property list or identifier is unusable or the
// identifier was met before. The identifier enters `seen` only after those checks, so an
// unreadable bundle cannot hide a readable one. Among duplicates the first one read wins, which
// makes the caller's folder order matter.
std::optional<InstalledApp> AppBundles::readBundle(const QString& folder, const QString& entryName, std::set<QString>& seen) {
  InstalledApp app;
  app.path = folder + QLatin1Char('/') + entryName;
  QFile file(app.path + QStringLiteral("/Contents/Info.plist"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const std::optional<QVariantMap> info = InstalledApp::readPropertyList(file.readAll());
  if (!info) return std::nullopt;
  const QVariant id = info->value(QStringLiteral("CFBundleIdentifier"));
  // The emptiness test also rejects a date stored under this key, since plistToVariant turns it
  // into an empty string.
  if (id.typeId() != QMetaType::QString || id.toString().isEmpty()) return std::nullopt;
  app.bundleId = id.toString();
  if (!seen.insert(app.bundleId).second) return std::nullopt;
  // Checks the type because QVariant would convert a number to text: an integer 3 counts as
  // missing here, not as "3".
  auto stringOf = [&](const char* key) -> std::optional<QString> {
    const QVariant v = info->value(QLatin1String(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
  };
  if (auto v = stringOf("CFBundleDisplayName")) {
    app.name = *v;
  } else if (auto v2 = stringOf("CFBundleName")) {
    app.name = *v2;
  } else {
    // Drops the four characters of ".app", so "Notes.app" gives "Notes"; the entry name must carry
    // that ending.
    app.name = entryName.left(entryName.size() - 4);
  }
  app.version = stringOf("CFBundleShortVersionString").value_or(kEmDash);
  if (auto feed = stringOf("SUFeedURL")) {
    // A relative address can be a valid QUrl, so the scheme is required separately.
    const QUrl url(*feed, QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty() && !url.scheme().isEmpty()) app.feedURL = *feed;
  }
  app.installDate = birthTime(app.path);
  app.advisories = UninstallAdvisory::detect(app.path, app.bundleId, *info);
  app.sizeBytes = InstalledApp::bundleSize(app.path);
  app.source = InstalledApp::Source::bundle;
  return app;
}


std::optional<QVariantMap> InstalledApp::readPropertyList(const QByteArray& data) {
  // The upper bound keeps the narrowing to uint32_t below lossless.
  if (data.isEmpty() || data.size() > 0x7fffffff) return std::nullopt;
  plist_t root = nullptr;
  // The parser's outcome is judged by `root`, which stays null when nothing could be read.
  plist_from_memory(data.constData(), uint32_t(data.size()), &root);
  if (root == nullptr) return std::nullopt;
  std::optional<QVariantMap> out;
  // Any other root, such as an array, yields nothing. The conversion copies the values, so the
  // tree can be freed right after it.
  if (plist_get_node_type(root) == PLIST_DICT) out = plistToVariant(root).toMap();
  plist_free(root);
  return out;
}

