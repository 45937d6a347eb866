// FileKind: the kind of an item the analyzer shows, from its name and
// whether it is a folder alone (the file is never opened). Each kind has an
// icon name and a display name, the Chinese text the lists show as the
// kind badge.
// Pure; any thread.
#ifndef VESK_APP_ANALYZE_FILEKIND_H_
#define VESK_APP_ANALYZE_FILEKIND_H_

#include <QString>
#include <array>
#include <optional>

class FileKind {
 public:
  enum Value { folder, alias, archive, audio, backup, data, design, developer, document, image, video, other };

  constexpr FileKind(Value v) : m_value(v) {}  // NOLINT: a kind is its case
  constexpr operator Value() const { return m_value; }

  static constexpr std::array<Value, 12> allCases{folder, alias,     archive,  audio, backup, data,
                                                 design, developer, document, image, video,  other};

  // The display name ("文件夹", "压缩包", …).
  QString rawValue() const;
  // The icon name ("folder.fill", "archivebox", …).
  QString symbol() const;
  // Exactly the twelve display names; anything else gives nothing.
  static std::optional<FileKind> fromRawValue(const QString& raw);

  // The kind of an item named `name` (a last path component): bundle-like
  // suffixes first, then the extension table (so a folder named fonts.zip
  // is an archive), then folder, then the backup hints, else other. Never
  // alias.
  static FileKind classify(const QString& name, bool isDir);

 private:
  Value m_value;
};

#endif  // VESK_APP_ANALYZE_FILEKIND_H_
