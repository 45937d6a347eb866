/*
 * Sorts items into kinds by name and folder flag, and maps each kind to its display text and icon
 * name. Classification lowers the name, then tries bundle suffixes, the extension table, the
 * folder flag and loose name hints; the first match wins. Display text and icons come from one
 * constant table indexed by the kind's enum value.
 */
#include "analyze/FileKind.h"

#include <QHash>

namespace {

struct KindRow {
  FileKind::Value kind;
  const char* raw;
  const char* symbol;
};

// The rows must stay in the order of FileKind::Value, because rawValue() and symbol() use the kind
// as an index. A new kind needs its row at the same position.
constexpr KindRow kRows[] = {
    {FileKind::folder, "文件夹", "folder.fill"},
    {FileKind::alias, "替身", "arrow.uturn.right"},
    {FileKind::archive, "压缩包", "archivebox"},
    {FileKind::audio, "音频", "waveform"},
    {FileKind::backup, "备份", "clock.arrow.circlepath"},
    {FileKind::data, "数据", "cylinder"},
    {FileKind::design, "设计", "paintpalette"},
    {FileKind::developer, "开发文件", "hammer"},
    {FileKind::document, "文档", "doc.text"},
    {FileKind::image, "图片", "photo"},
    {FileKind::video, "视频", "film"},
    {FileKind::other, "其他", "doc"},
};

struct ExtensionGroup {
  FileKind::Value kind;
  std::initializer_list<const char*> extensions;
};

// Built once, on first use; never changes.
const QHash<QString, FileKind::Value>& extensions() {
  // A function-local static is initialised once even when several threads make the first call, and
  // the table is only read afterwards.
  static const QHash<QString, FileKind::Value> table = [] {
    const ExtensionGroup groups[] = {
        {FileKind::archive, {"zip", "tar", "gz", "bz2", "xz", "7z", "rar", "dmg", "pkg"}},
        {FileKind::audio, {"mp3", "m4a", "wav", "aiff", "flac", "aac", "ogg"}},
        {FileKind::video, {"mp4", "mov", "mkv", "avi", "webm", "m4v", "flv"}},
        {FileKind::image, {"png", "jpg", "jpeg", "heic", "gif", "tiff", "webp", "raw", "psd", "sketch"}},
        {FileKind::document,
         {"pdf", "doc", "docx", "txt", "rtf", "pages", "key", "ppt", "pptx", "xls", "xlsx", "numbers", "epub", "md"}},
        {FileKind::design, {"ai", "fig", "xd", "indd", "afdesign"}},
        {FileKind::developer, {"swift", "rs",   "js",   "ts",   "py",   "go", "c", "cpp",   "h",     "m",     "mm",
                               "java",  "kt",   "rb",   "sh",   "json", "yml", "yaml", "toml", "lock", "o", "a",
                               "dylib", "framework"}},
        {FileKind::data, {"db", "sqlite", "sqlite3", "vscdb", "plist", "bin", "dat", "iso"}},
        {FileKind::backup, {"bak", "backup", "old", "orig", "sparsebundle", "backupbundle", "ipa"}},
    };
    QHash<QString, FileKind::Value> t;
    for (const ExtensionGroup& g : groups) {
      // Extensions are stored in lower case without the dot. One listed in two groups would end up
      // with the later group's kind, since insert replaces the value.
      for (const char* e : g.extensions) t.insert(QString::fromLatin1(e), g.kind);
    }
    return t;
  }();
  return table;
}

bool endsWithAny(const QString& s, std::initializer_list<const char*> tails) {
  for (const char* t : tails) {
    if (s.endsWith(QLatin1String(t))) return true;
  }
  return false;
}

// The part after the last dot of the last component; none for a name
// without a dot, a leading dot only (".profile") or a trailing dot.
QString pathExtension(const QString& name) {
  // Only the last dot counts: "a.tar.gz" gives "gz".
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot + 1);
}

}  // namespace

QString FileKind::rawValue() const { return QString::fromUtf8(kRows[m_value].raw); }
QString FileKind::symbol() const { return QString::fromUtf8(kRows[m_value].symbol); }

std::optional<FileKind> FileKind::fromRawValue(const QString& raw) {
  for (const KindRow& r : kRows) {
    if (raw == QString::fromUtf8(r.raw)) return FileKind(r.kind);
  }
  return std::nullopt;
}

FileKind FileKind::classify(const QString& name, bool isDir) {
  // The suffixes and table keys are lower case, so "Notes.TXT" has to be lowered to be found as a
  // document.
  const QString n = name.toLower();
  if (endsWithAny(n, {".app", ".framework"})) return developer;
  if (endsWithAny(n, {".backupbundle", ".sparsebundle"})) return backup;
  if (endsWithAny(n, {".photoslibrary", ".aplibrary"})) return image;
  if (endsWithAny(n, {".logicx", ".band"})) return audio;
  const QString ext = pathExtension(n);
  if (!ext.isEmpty()) {
    const auto& table = extensions();
    // An extension missing from the table is no final answer; the name falls through to the tests
    // below.
    if (auto it = table.constFind(ext); it != table.constEnd()) return *it;
  }
  // This comes before the name hints, so a folder named "backups" stays a folder, while a file of
  // that name is a backup.
  if (isDir) return folder;
  if (n.endsWith(QLatin1String(".local"))) return backup;
  // Reached only by files with no known extension: "backup.zip" has already been returned as an
  // archive.
  if (n.contains(QLatin1String("backup"))) return backup;
  return other;
}
