/*
 * Turns the interface's Chinese design keys into text in the language chosen in the settings or
 * taken from the system. t() swaps a key for its platform form, finds the English text, and uses
 * that text to look up the translation in a language bundle; tMessage() does the same for finished
 * messages by matching them against the keys' placeholders. Opened bundles are shared between
 * threads under a mutex, while each thread has its own settings object. bundleResourcePath()
 * locates the bundles as well as other resource files.
 */
#include "L10n.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStringDecoder>
#include <atomic>
#include <algorithm>
#include <memory>
#include <vector>

#include "TextFormat.h"

namespace {

using Language = L10n::Language;

// One opened language bundle: its default string table, read once.
struct Bundle {
  // Keyed by the English text, not the design key, because t() looks translations up that way.
  QHash<QString, QString> table;
};

// Guards the map alone. A bundle is const once cached, so its table is read without the lock.
QMutex bundleMutex;
QHash<QString, std::shared_ptr<const Bundle>>& bundleCache() {
  static QHash<QString, std::shared_ptr<const Bundle>> cache;  // guarded by bundleMutex
  return cache;
}

// Returns null unless the path is a directory. A directory whose table cannot be opened still
// gives a bundle, with an empty table; bundleFor() caches it and t() then shows English.
std::shared_ptr<const Bundle> openBundle(const QString& path) {
  QFileInfo info(path);
  if (!info.isDir()) return nullptr;
  auto bundle = std::make_shared<Bundle>();
  QFile file(QDir(path).filePath(QStringLiteral("Localizable.strings")));
  if (file.open(QIODevice::ReadOnly)) bundle->table = L10n::parseStringsTable(file.readAll());
  return bundle;
}

// Looks the bundle up afresh each time it is missing, so a bundle that
// appears later is found; an opened bundle stays for the life of the process.
std::shared_ptr<const Bundle> bundleFor(Language language) {
  const QString raw = L10n::rawValue(language);
  {
    // The lock is dropped before the file is read, so a slow disk does not hold up other threads.
    // Two threads may therefore both parse the same bundle, and the second lookup below keeps the
    // first one inserted.
    QMutexLocker lock(&bundleMutex);
    auto it = bundleCache().constFind(raw);
    if (it != bundleCache().constEnd()) return *it;
  }
  const QString path = bundleResourcePath(raw, QStringLiteral("lproj"));
  if (path.isEmpty()) return nullptr;
  auto bundle = openBundle(path);
  if (!bundle) return nullptr;
  QMutexLocker lock(&bundleMutex);
  auto it = bundleCache().constFind(raw);  // another thread may have won
  if (it != bundleCache().constEnd()) return *it;
  bundleCache().insert(raw, bundle);
  return bundle;
}

// A tiny reader for the quoted-string table format.
class StringsReader {
 public:
  explicit StringsReader(QString text) : m_s(std::move(text)) {}

  // Reads "key" = "value"; rows until the end or the first malformed row. The rows before a
  // mistake are kept and the rest is dropped. When a key repeats, the later value replaces the
  // earlier.
  QHash<QString, QString> read() {
    QHash<QString, QString> out;
    for (;;) {
      skipSpaceAndComments();
      if (m_i >= m_s.size()) break;
      QString key, value;
      if (!quoted(&key)) break;
      skipSpaceAndComments();
      if (!consume(u'=')) break;
      skipSpaceAndComments();
      if (!quoted(&value)) break;
      skipSpaceAndComments();
      if (!consume(u';')) break;
      out.insert(key, value);
    }
    return out;
  }

 private:
  bool consume(char16_t c) {
    if (m_i < m_s.size() && m_s[m_i] == c) {
      ++m_i;
      return true;
    }
    return false;
  }

  void skipSpaceAndComments() {
    while (m_i < m_s.size()) {
      if (m_s[m_i].isSpace()) {
        ++m_i;
      } else if (m_s.mid(m_i, 2) == u"/*") {
        // An unterminated comment swallows the rest of the text, which read() then takes as the
        // normal end.
        const qsizetype end = m_s.indexOf(u"*/", m_i + 2);
        m_i = end < 0 ? m_s.size() : end + 2;
      } else if (m_s.mid(m_i, 2) == u"//") {
        const qsizetype end = m_s.indexOf(u'\n', m_i);
        m_i = end < 0 ? m_s.size() : end + 1;
      } else {
        break;
      }
    }
  }

  // Appends the unescaped string to *out and leaves m_i just past the closing quote. On false,
  // *out may hold part of the string, so read() discards the row.
  bool quoted(QString* out) {
    if (!consume(u'"')) return false;
    while (m_i < m_s.size()) {
      const QChar c = m_s[m_i++];
      if (c == u'"') return true;
      if (c != u'\\') {
        out->append(c);
        continue;
      }
      if (m_i >= m_s.size()) return false;
      const QChar e = m_s[m_i++];
      switch (e.unicode()) {
        case 'n': out->append(u'\n'); break;
        case 't': out->append(u'\t'); break;
        case 'r': out->append(u'\r'); break;
        case 'u':
        case 'U': {
          bool ok = false;
          const uint code = m_s.mid(m_i, 4).toUInt(&ok, 16);
          // The length check is needed because mid() returns fewer characters near the end, and a
          // short "e9" would still parse as hex. An escape is one UTF-16 unit: \U00e9 gives é, and
          // a character beyond U+FFFF takes two escapes in a row.
          if (!ok || m_i + 4 > m_s.size()) return false;
          out->append(QChar(char16_t(code)));
          m_i += 4;
          break;
        }
        default: out->append(e); break;  // \" \\ and anything else: the character itself
      }
    }
    return false;  // unterminated
  }

  QString m_s;
  qsizetype m_i = 0;
};

}  // namespace

// These strings are the stored setting's values, the names of the .lproj bundles and the locale
// names used by timeText(), so changing one breaks saved choices and file lookup. The final return
// covers a value outside the enum.
QString L10n::rawValue(Language language) {
  switch (language) {
    case Language::system: return QStringLiteral("system");
    case Language::en: return QStringLiteral("en");
    case Language::zhHans: return QStringLiteral("zh-Hans");
    case Language::zhHant: return QStringLiteral("zh-Hant");
    case Language::ja: return QStringLiteral("ja");
    case Language::ko: return QStringLiteral("ko");
    case Language::fr: return QStringLiteral("fr");
    case Language::de: return QStringLiteral("de");
    case Language::it: return QStringLiteral("it");
    case Language::es: return QStringLiteral("es");
    case Language::pt: return QStringLiteral("pt");
    case Language::nl: return QStringLiteral("nl");
  }
  return QStringLiteral("system");
}

// The match is exact and case-sensitive: "zh-Hans" is found, "zh-hans" is not.
std::optional<L10n::Language> L10n::languageFromRawValue(QStringView raw) {
  for (Language l : allLanguages) {
    if (raw == rawValue(l)) return l;
  }
  return std::nullopt;
}

// Languages are named in their own script, so they can be recognised whatever language is current.
// The system entry is worded in Chinese for Simplified Chinese and in English otherwise.
QString L10n::label(Language language) {
  switch (language) {
    case Language::system:
      return effectiveLanguage() == Language::zhHans ? QStringLiteral("跟随系统")
                                                     : QStringLiteral("Follow System");
    case Language::en: return QStringLiteral("English");
    case Language::zhHans: return QStringLiteral("简体中文");
    case Language::zhHant: return QStringLiteral("繁體中文");
    case Language::ja: return QStringLiteral("日本語");
    case Language::ko: return QStringLiteral("한국어");
    case Language::fr: return QStringLiteral("Français");
    case Language::de: return QStringLiteral("Deutsch");
    case Language::it: return QStringLiteral("Italiano");
    case Language::es: return QStringLiteral("Español");
    case Language::pt: return QStringLiteral("Português");
    case Language::nl: return QStringLiteral("Nederlands");
  }
  return {};
}

const QHash<QString, QString>& L10n::english() {
  static const QHash<QString, QString> dict = [] {
    QHash<QString, QString> d;
    d.reserve(qsizetype(entries().size()));
    for (const Entry& e : entries()) {
      const QString key = QString::fromUtf8(e.key);
      // The first row wins when a key repeats; a plain insert would let the last one win.
      if (!d.contains(key)) d.insert(key, QString::fromUtf8(e.english));
    }
    return d;
  }();
  return dict;
}

namespace {

// Building a QSettings costs tens of microseconds, far too much for a call
// made for every text on every redraw. Each thread keeps one (QSettings is
// reentrant, not thread-safe) for the current organisation and application
// names; instances of one process share the settings data in memory, so a
// value written through any other instance is seen at once.
QSettings& threadSettings() {
  struct Cached {
    QString organization, application;
    std::unique_ptr<QSettings> settings;
  };
  thread_local Cached cached;
  const QString org = QCoreApplication::organizationName();
  const QString app = QCoreApplication::applicationName();
  // A default-constructed QSettings is bound to the names set at that moment, so a change of
  // either name needs a new object.
  if (!cached.settings || org != cached.organization || app != cached.application) {
    cached.settings = std::make_unique<QSettings>();
    cached.organization = org;
    cached.application = app;
  }
  return *cached.settings;
}

}  // namespace

L10n::Language L10n::storedLanguage() {
  const QString raw = threadSettings().value(QStringLiteral("vesk.language")).toString();
  // A missing or unknown stored value means following the system.
  return languageFromRawValue(raw).value_or(Language::system);
}

// The first tag with a supported language wins: {"sv-SE", "pt-BR"} skips Swedish and gives pt.
// With no match the result is English.
L10n::Language L10n::systemLanguageFrom(const QStringList& preferredTags) {
  for (const QString& tag : preferredTags) {
    // Traditional Chinese must be tested before the general "zh" prefix, which would otherwise
    // claim "zh-TW" too. The lower-cased tag is also why Chinese cannot be left to
    // languageFromRawValue().
    const QString lower = tag.toLower();
    if (lower.startsWith(u"zh-hant") || lower.startsWith(u"zh-tw") || lower.startsWith(u"zh-hk"))
      return Language::zhHant;
    if (lower.startsWith(u"zh")) return Language::zhHans;
    const auto match = languageFromRawValue(QStringView(lower).left(2));
    if (match && *match != Language::system) return *match;
  }
  return Language::en;
}

L10n::Language L10n::systemLanguage() { return systemLanguageFrom(QLocale::system().uiLanguages()); }

// Never returns Language::system, since systemLanguageFrom() yields a real language or English.
// Callers can compare the result with concrete languages directly.
L10n::Language L10n::effectiveLanguage() {
  const Language stored = storedLanguage();
  return stored == Language::system ? systemLanguage() : stored;
}

namespace {

// English for the keys that english() may lack: the port's own rows and the platform forms, under
// their replacement keys. A form inserted later replaces a port row with the same key.
const QHash<QString, QString>& portEnglish() {
  static const QHash<QString, QString> dict = [] {
    QHash<QString, QString> d;
    for (const L10n::Entry& e : L10n::portEntries()) d.insert(QString::fromUtf8(e.key), QString::fromUtf8(e.english));
    for (const L10n::Form& f : L10n::platformForms())
      d.insert(QString::fromUtf8(f.platformKey), QString::fromUtf8(f.english));
    return d;
  }();
  return dict;
}

const QHash<QString, QString>& formKeys() {
  static const QHash<QString, QString> dict = [] {
    QHash<QString, QString> d;
    for (const L10n::Form& f : L10n::platformForms())
      d.insert(QString::fromUtf8(f.key), QString::fromUtf8(f.platformKey));
    return d;
  }();
  return dict;
}

#if defined(__APPLE__)
std::atomic<bool> formsOn{false};
#else
std::atomic<bool> formsOn{true};  // Linux has none of the macOS facilities the forms name
#endif

}  // namespace

// Relaxed order is enough, as no other data is published through the flag.
bool L10n::platformFormsOn() { return formsOn.load(std::memory_order_relaxed); }
void L10n::setPlatformFormsOn(bool on) { formsOn.store(on, std::memory_order_relaxed); }

QString L10n::platformKey(const QString& key) {
  if (!platformFormsOn()) return key;
  const auto it = formKeys().constFind(key);
  return it != formKeys().constEnd() ? *it : key;
}

// The key is itself the Simplified Chinese text, so that language needs no table. Other languages
// go from key to English to bundle, and a key found in neither English table serves as its own
// text.
QString L10n::t(const QString& designKey) {
  const QString key = platformKey(designKey);
  const auto entry = english().constFind(key);
  const QString text = entry != english().constEnd() ? *entry : portEnglish().value(key, key);
  const Language language = effectiveLanguage();
  if (language == Language::en) return text;
  if (language == Language::zhHans) return key;
  // Read again, as the settings may have changed in between; the bundle
  // must match the language that is current now.
  const auto bundle = bundleFor(effectiveLanguage());
  if (!bundle) return text;
  const QString translated = bundle->table.value(text, text);
  // A row left blank in the bundle counts as untranslated and shows the English.
  return translated.isEmpty() ? text : translated;
}

QString L10n::countedNouns(const QString& text) {
  // The cheap search for a "1" comes first, sparing most texts the settings lookup.
  if (!text.contains(u'1') || effectiveLanguage() != Language::en) return text;
  static const QHash<QString, QString> singular = [] {
    QHash<QString, QString> d;
    for (const Noun& n : englishNouns()) d.insert(QString::fromUtf8(n.plural), QString::fromUtf8(n.singular));
    return d;
  }();
  static const QSet<QString> singularForms = [] {
    QSet<QString> d;
    for (const Noun& n : englishNouns()) d.insert(QString::fromUtf8(n.singular));
    return d;
  }();
  // A "1" that is a whole number of its own (not 21, 0.1 or 1,001), then the
  // counted noun, or the noun after one or two words that qualify it ("1
  // startup items", "1 app container caches"); a unit ("1 GB") ends the look.
  static const QRegularExpression one(QStringLiteral("(?<![\\d.,])1 ([A-Za-z]+)(?: ([A-Za-z]+))?(?: ([A-Za-z]+))?"));
  QString out;
  qsizetype last = 0;
  qsizetype from = 0;
  for (;;) {
    const QRegularExpressionMatch m = one.match(text, from);
    if (!m.hasMatch()) break;
    // The next search starts after the first word even if nothing is replaced, so the loop moves
    // on.
    from = m.capturedEnd(1);
    for (int word = 1; word <= 3 && m.capturedStart(word) >= 0; ++word) {
      const QString w = m.captured(word);
      // Two or more capitals, as in "GB", are a unit. A word in neither noun set is taken as a
      // qualifier and the next one is tried.
      if (w.size() > 1 && w == w.toUpper()) break;
      if (singularForms.contains(w)) break;  // already counted right: "1 app holds caches"
      const auto hit = singular.constFind(w);
      if (hit == singular.constEnd()) continue;
      // Copies the untouched stretch since the last replacement. With "items" in the noun table,
      // "1 startup items" copies "1 startup " from 0 to 10, adds "item" and sets last to 15.
      out += QStringView(text).mid(last, m.capturedStart(word) - last);
      out += *hit;
      last = m.capturedEnd(word);
      from = last;
      break;
    }
  }
  // A replacement ends past position 0, so zero means there was none.
  if (last == 0) return text;
  out += QStringView(text).mid(last);
  return out;
}

namespace {

// The rows whose key holds "%@" or "%d" among at least two Chinese
// characters, as patterns that find the values in a message built from the
// key: "无法删除：%@" matches "无法删除：read-only file system". Longest key
// first, so the most specific row wins.
struct MessagePattern {
  QRegularExpression match;
  QString key;
  QList<bool> numbers;  // per placeholder: %d (true) or %@
};

const std::vector<MessagePattern>& messagePatterns() {
  static const std::vector<MessagePattern> patterns = [] {
    std::vector<MessagePattern> out;
    static const QRegularExpression placeholder(QStringLiteral("%(@|d|lld)"));
    static const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    const auto add = [&](std::span<const L10n::Entry> rows) {
      for (const L10n::Entry& e : rows) {
        const QString key = QString::fromUtf8(e.key);
        if (!key.contains(u'%')) continue;
        QString literal = key;
        literal.remove(placeholder);
        // A key with little fixed text of its own, such as a lone "%@", would match almost any
        // message.
        if (literal.count(chinese) < 2) continue;
        QString pattern = QStringLiteral("^");
        QList<bool> numbers;
        qsizetype last = 0;
        for (auto it = placeholder.globalMatch(key); it.hasNext();) {
          const QRegularExpressionMatch m = it.next();
          pattern += QRegularExpression::escape(key.mid(last, m.capturedStart() - last));
          const bool number = m.captured(1) != u"@";
          // The lazy group still takes the whole value, because the closing anchor makes it
          // stretch until the rest of the key fits. Numbers accept digits alone, which keeps "%d"
          // rows from matching words.
          pattern += number ? QStringLiteral("(\\d+)") : QStringLiteral("(.+?)");
          numbers << number;
          last = m.capturedEnd();
        }
        // A key may hold a percent sign without being a format, such as "100%"; it has no values
        // to find.
        if (numbers.isEmpty()) continue;
        pattern += QRegularExpression::escape(key.mid(last)) + u'$';
        out.push_back({QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption), key, numbers});
      }
    };
    add(L10n::entries());
    add(L10n::portEntries());
    // A stable sort keeps keys of equal length in table order, with entries() ahead of
    // portEntries().
    std::stable_sort(out.begin(), out.end(),
                     [](const MessagePattern& a, const MessagePattern& b) { return a.key.size() > b.key.size(); });
    return out;
  }();
  return patterns;
}

}  // namespace

// Translates a message already built from a key. An exact key goes to t(), even in Simplified
// Chinese, so that its platform form is applied; a message that fits no pattern comes back
// unchanged.
QString L10n::tMessage(const QString& message) {
  if (message.isEmpty() || english().contains(message) || portEnglish().contains(message)) return t(message);
  if (effectiveLanguage() == Language::zhHans) return message;
  for (const MessagePattern& p : messagePatterns()) {
    const QRegularExpressionMatch m = p.match.match(message);
    if (!m.hasMatch()) continue;
    QVariantList values;
    for (int i = 0; i < p.numbers.size(); ++i) {
      const QString value = m.captured(i + 1);
      // A text value may itself be a translatable message, so it goes through tMessage() again.
      // The recursion ends because the value is shorter than the message by at least the two
      // Chinese characters a pattern requires.
      values << (p.numbers[i] ? QVariant(value.toLongLong()) : QVariant(tMessage(value)));
    }
    return kit::fillFormat(t(p.key), values);
  }
  return message;
}

QString L10n::timeText(const QTime& time) {
  const Language language = effectiveLanguage();
  // Chinese reads the 24-hour clock.
  if (language == Language::zhHans || language == Language::zhHant) return time.toString(QStringLiteral("HH:mm"));
  const QLocale system = QLocale::system();
  QLocale locale(rawValue(language));
  if (language == Language::en) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  // The system's locale is preferred when its language is the one shown, so regional habits are
  // kept: "pt_BR" becomes "pt-BR", which gives pt. The C locale is excluded because its name would
  // fall through to English.
  if (system.language() != QLocale::C && systemLanguageFrom({system.name().replace(u'_', u'-')}) == language)
    locale = system;
  // Hours and minutes only, whatever the short form holds.
  static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // Turns "h:mm:ss AP" into "h:mm AP".
  format.remove(seconds);
  return locale.toString(time, format);
}

QString L10n::joinSentences(const QStringList& sentences) {
  const Language l = effectiveLanguage();
  // Chinese and Japanese put no space between sentences; Korean does, so it is joined like the
  // European languages.
  const bool together = l == Language::zhHans || l == Language::zhHant || l == Language::ja;
  return sentences.join(together ? QString() : QStringLiteral(" "));
}

QString L10n::fill(const QString& format, const QVariantList& values) { return kit::fillFormat(format, values); }

QStringList L10n::languages() {
  // Chinese and English are built in; another language is offered only when
  // its string bundle ships with this build.
  QStringList out;
  for (Language l : allLanguages) {
    const bool builtIn = l == Language::system || l == Language::en || l == Language::zhHans;
    if (builtIn || !bundleResourcePath(rawValue(l), QStringLiteral("lproj")).isEmpty()) out << rawValue(l);
  }
  return out;
}

// An unknown raw value gives an empty string.
QString L10n::languageLabel(const QString& raw) {
  const auto l = languageFromRawValue(raw);
  return l ? label(*l) : QString();
}

QHash<QString, QString> L10n::parseStringsTable(const QByteArray& data) {
  QString text;
  // UTF-16 is recognised by its byte-order mark alone; data without one is read as UTF-8.
  if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
    QStringDecoder decode(QStringDecoder::Utf16);  // the byte-order mark picks the order
    text = decode(data);
  } else {
    QStringDecoder decode(QStringDecoder::Utf8);  // drops a leading byte-order mark
    text = decode(data);
  }
  return StringsReader(std::move(text)).read();
}

namespace {
QMutex testBundleMutex;
QString& testBundleDirectory() {
  static QString dir;  // guarded by testBundleMutex
  return dir;
}
}  // namespace

// Affects later path lookups only: bundles already cached stay in use. An empty directory brings
// back the normal search.
void setBundleDirectoryForTesting(const QString& dir) {
  QMutexLocker lock(&testBundleMutex);
  testBundleDirectory() = dir;
}

QString bundleResourcePath(const QString& name, const QString& type) {
  const QString file = name + u'.' + type;
  {
    QMutexLocker lock(&testBundleMutex);
    if (!testBundleDirectory().isEmpty()) {
      const QString p = testBundleDirectory() + u'/' + file;
      // While a test directory is set it is the sole place searched, so a missing file is reported
      // as missing and not found in the real installation.
      return QFileInfo::exists(p) ? p : QString();
    }
  }
  const QString appDir = QCoreApplication::applicationDirPath();
  QStringList places;
  if (!appDir.isEmpty()) {
    // Order matters, as the first existing file wins: beside the program, its resources folder,
    // the installed share folder, then the copy built into the program.
    places << appDir + u'/' + file << appDir + QStringLiteral("/resources/") + file
           << appDir + QStringLiteral("/../share/vesk/") + file;
  }
  places << QStringLiteral(":/vesk/resources/") + file;
  for (const QString& p : places) {
    // For a program in /usr/bin, cleaning turns "/usr/bin/../share/vesk/x" into
    // "/usr/share/vesk/x". A built-in path keeps its leading colon, by which GlobeVideo tells it
    // from a file.
    if (QFileInfo::exists(p)) return QDir::cleanPath(p);
  }
  return {};
}
