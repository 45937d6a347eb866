// L10n: every text the front end shows is written in Chinese and passes
// through L10n::t with that Chinese text as its key.
//
// The language is read on every call: `vesk.language` from the settings
// (written by the application state), or, when that says "system" or holds
// nothing usable, the system's preferred languages. English comes from the
// built-in table; the other languages (besides Chinese) from per-language
// string bundles "<raw value>.lproj/Localizable.strings" keyed by the English
// text. Every step falls back: no row gives the Chinese key, no bundle or an
// empty entry gives the English text. Nothing is ever reported.
//
// Thread safety: t and the language reads may be called from any thread; the
// English dictionary is built once, the bundle cache is guarded by a lock.
// QML: the singleton `L10n` (import Vesk.Kit), `L10n.t("清理")`.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>
#include <optional>
#include <span>

class L10n : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit L10n(QObject* parent = nullptr) : QObject(parent) {}

  // Order is the settings page's picker order.
  enum class Language { system, en, zhHans, zhHant, ja, ko, fr, de, it, es, pt, nl };
  Q_ENUM(Language)
  static constexpr std::array<Language, 12> allLanguages{
      Language::system, Language::en, Language::zhHans, Language::zhHant,
      Language::ja,     Language::ko, Language::fr,     Language::de,
      Language::it,     Language::es, Language::pt,     Language::nl};

  // "system", "en", "zh-Hans", "zh-Hant", "ja", ...; also the language's id.
  static QString rawValue(Language language);
  // Exact, case-sensitive match against the twelve raw values.
  static std::optional<Language> languageFromRawValue(QStringView raw);
  // Native name for the picker; `system` reads "跟随系统" when the effective
  // language is simplified Chinese, otherwise "Follow System".
  static QString label(Language language);

  struct Entry {
    const char* key;      // Chinese source text (UTF-8)
    const char* english;  // English text (UTF-8)
  };
  // The built-in table, 447 rows in table order.
  static std::span<const Entry> entries();
  // Chinese key -> English text, built once from entries(); first row wins.
  static const QHash<QString, QString>& english();
  // The platform's own texts, looked up after the built-in table.
  static std::span<const Entry> portEntries();

  // A text that names something only macOS has (Finder, ⌘, login items, the
  // menu bar, TCC …) and the form it takes on this platform: another Chinese
  // text with its own English, or nothing at all where the sentence does not
  // apply. The keys stay as written everywhere; t() reads them through this.
  struct Form {
    const char* key;          // the text as the design writes it
    const char* platformKey;  // Chinese form on this platform ("" leaves it out)
    const char* english;      // English of platformKey
  };
  static std::span<const Form> platformForms();
  // Whether t() reads keys through their platform forms: on where the
  // platform lacks those macOS facilities (every Linux build); a test of the
  // design's own texts may switch it off.
  static bool platformFormsOn();
  static void setPlatformFormsOn(bool on);
  // The key t() looks up for `key`: its platform form when forms are on.
  static QString platformKey(const QString& key);

  // The user's stored choice; absent, empty or unrecognised gives `system`.
  static Language storedLanguage();
  // The language the system's preferred-language list asks for; never `system`.
  static Language systemLanguage();
  // Pure form of systemLanguage over a given ordered list of language tags.
  static Language systemLanguageFrom(const QStringList& preferredTags);
  // storedLanguage(), or systemLanguage() when it is `system`.
  static Language effectiveLanguage();

  // The text to show for a Chinese source text. Never fails.
  Q_INVOKABLE static QString t(const QString& key);

  // In English, a noun counted by a lone "1" takes its singular form
  // ("1 items" reads "1 item"); the nouns are listed in the port table. Other
  // languages get the text unchanged.
  static QString countedNouns(const QString& text);
  // A message made elsewhere in Chinese and shown later: translated whole
  // when it has a row, or, when it is a known head ending in "：" followed by
  // free text (a path, a system error), as that head's "…：%@" row filled with
  // the text, itself translated the same way. Anything else is shown as it is.
  Q_INVOKABLE static QString tMessage(const QString& message);
  // A clock time in the interface language's short form, one way on every
  // page: the system's own form when the system speaks that language (so a
  // 24-hour preference holds), else the language's usual form.
  static QString timeText(const QTime& time);
  // English plural noun -> singular, from the port table.
  struct Noun {
    const char* plural;
    const char* singular;
  };
  static std::span<const Noun> englishNouns();
  // Sentences shown one after another: Chinese and Japanese run them
  // together, other languages put a space between.
  Q_INVOKABLE static QString joinSentences(const QStringList& sentences);
  // For QML: fills a translated format ("%d", "%lld", "%@", "%.Nf") with
  // values, counts included, as kit::fillFormat does for C++.
  Q_INVOKABLE static QString fill(const QString& format, const QVariantList& values);

  // For QML pickers: the twelve raw values in order, and a raw value's label.
  Q_INVOKABLE static QStringList languages();
  Q_INVOKABLE static QString languageLabel(const QString& raw);

  // Reads a string table ("key" = "value"; with /* */ and // comments, UTF-8
  // or UTF-16 with a byte-order mark). Malformed text ends the table at the
  // first fault; what was read before it is kept.
  static QHash<QString, QString> parseStringsTable(const QByteArray& data);
};

// The application's resource bundle on this platform: looks for "name.type"
// beside the executable, in its "resources" folder, in ../share/vesk, and
// among the resources compiled into the program (":/vesk/resources").
// Gives the first path that exists, or an empty string.
QString bundleResourcePath(const QString& name, const QString& type);

// Tests give the bundle a folder of their own, so that tests running side by
// side never see each other's files; an empty path restores the places above.
void setBundleDirectoryForTesting(const QString& dir);
