/*
 * Keeps the never-clean rules, matches paths against them and converts them to and from JSON.
 * Loading runs from the settings through fromJson and readRules to readRule, which sorts each
 * entry into the rules or the unreadable ones. Saving joins both lists again through toJson, whose
 * empty result means failure and leaves the settings untouched.
 */
#include "clean/CleanExclusions.h"

#include <QSettings>

#include <nlohmann/json.hpp>

#include "services/SettingsKeys.h"

namespace {

constexpr const char* kKey = SettingsKeys::cleanExclusions.key;

// Gives nullopt for an entry that is not understood, which tells readRules to keep its text
// instead.
std::optional<CleanExclusions::Rule> readRule(const nlohmann::json& r) {
  if (!r.is_object()) return std::nullopt;
  auto kind = r.find("kind");
  auto value = r.find("value");
  // The type checks must come before get_ref below, which throws when the value is not a string.
  if (kind == r.end() || value == r.end() || !kind->is_string() || !value->is_string()) return std::nullopt;
  CleanExclusions::Rule rule;
  const std::string& k = kind->get_ref<const std::string&>();
  if (k == "path") {
    rule.kind = CleanExclusions::Rule::Kind::path;
  } else if (k == "name") {
    rule.kind = CleanExclusions::Rule::Kind::name;
  } else {
    return std::nullopt;
  }
  rule.value = QString::fromStdString(value->get_ref<const std::string&>());
  return rule;
}

void readRules(const nlohmann::json& array, CleanExclusions& out) {
  for (const auto& r : array) {
    if (auto rule = readRule(r)) {
      out.rules.push_back(*rule);
    } else {
      out.unreadable.push_back(QByteArray::fromStdString(r.dump()));
    }
  }
}

}  // namespace

QString CleanExclusions::Rule::rawValue(Kind kind) {
  return kind == Kind::path ? QStringLiteral("path") : QStringLiteral("name");
}

QString CleanExclusions::Rule::id() const { return rawValue(kind) + QLatin1Char(':') + value; }

void CleanExclusions::add(const Rule& rule) {
  // The id includes the kind, so a path rule and a name rule with the same value can stand side by
  // side.
  const QString id = rule.id();
  for (const Rule& r : rules) {
    if (r.id() == id) return;
  }
  rules.push_back(rule);
}

void CleanExclusions::remove(const Rule& rule) {
  // The id is taken before the list changes, because the caller's rule may itself be an element of
  // that list.
  const QString id = rule.id();
  rules.removeIf([&](const Rule& r) { return r.id() == id; });
}

bool CleanExclusions::excludes(const QString& path) const {
  for (const Rule& r : rules) {
    if (r.kind == Rule::Kind::path) {
      // The size check keeps the index in range, and the slash check stops siblings from matching:
      // "/a/b" covers "/a/b/c" but not "/a/bc".
      if (path == r.value ||
          (path.size() > r.value.size() && path.startsWith(r.value) && path[r.value.size()] == QLatin1Char('/'))) {
        return true;
      }
    } else {
      // Whole components are compared, so "cache" matches "/x/cache/y" but not "/x/cache2/y".
      // Empty parts are skipped, so a name rule with an empty value matches nothing.
      for (const QStringView c : QStringView(path).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (c == r.value) return true;
      }
    }
  }
  return false;
}

QByteArray CleanExclusions::toJson() const {
  using Json = nlohmann::ordered_json;  // "kind" before "value", as written
  Json list = Json::array();
  for (const Rule& r : rules) {
    Json o;
    o["kind"] = Rule::rawValue(r.kind).toStdString();
    o["value"] = r.value.toStdString();
    list.push_back(o);
  }
  for (const QByteArray& raw : unreadable) {
    auto j = Json::parse(raw.begin(), raw.end(), nullptr, /*allow_exceptions=*/false);
    if (!j.is_discarded()) list.push_back(std::move(j));
  }
  Json doc;
  doc["rules"] = std::move(list);
  try {
    return QByteArray::fromStdString(doc.dump());
  } catch (...) {
    return {};  // not UTF-8: leave the stored value alone
  }
}

void CleanExclusions::save(QSettings& defaults) const {
  const QByteArray data = toJson();
  // A set without rules still gives {"rules":[]}, so clearing the last rule is saved and only a
  // failed conversion is skipped.
  if (!data.isEmpty()) defaults.setValue(QLatin1String(kKey), data);
}

// Empty or malformed text, or an object without a "rules" array, gives an empty set and no error.
CleanExclusions CleanExclusions::fromJson(const QByteArray& data) {
  CleanExclusions out;
  if (data.isEmpty()) return out;
  const auto j = nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return out;
  if (j.is_object()) {
    auto rules = j.find("rules");
    if (rules != j.end() && rules->is_array()) readRules(*rules, out);
  } else if (j.is_array()) {
    readRules(j, out);
  }
  return out;
}

CleanExclusions CleanExclusions::load(const QSettings& defaults) {
  const QVariant v = defaults.value(QLatin1String(kKey));
  if (!v.isValid()) return {};
  return fromJson(v.toByteArray());
}
