#include "CleanExclusions.h"

#include <QSettings>

#include <nlohmann/json.hpp>

namespace {

bool readRules(const nlohmann::json& array, QList<CleanExclusions::Rule>& out) {
  if (!array.is_array()) return false;
  QList<CleanExclusions::Rule> rules;
  for (const auto& r : array) {
    if (!r.is_object()) return false;
    auto kind = r.find("kind");
    auto value = r.find("value");
    if (kind == r.end() || value == r.end() || !kind->is_string() || !value->is_string()) return false;
    CleanExclusions::Rule rule;
    const std::string& k = kind->get_ref<const std::string&>();
    if (k == "path") {
      rule.kind = CleanExclusions::Rule::Kind::path;
    } else if (k == "name") {
      rule.kind = CleanExclusions::Rule::Kind::name;
    } else {
      return false;
    }
    rule.value = QString::fromStdString(value->get_ref<const std::string&>());
    rules.push_back(rule);
  }
  out = std::move(rules);
  return true;
}

}  // namespace

CleanExclusions CleanExclusions::fromJson(const QByteArray& data) {
  CleanExclusions out;
  if (data.isEmpty()) return out;
  const auto j = nlohmann::json::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return out;
  if (j.is_object()) {
    auto rules = j.find("rules");
    if (rules != j.end() && readRules(*rules, out.rules)) return out;
  }
  if (readRules(j, out.rules)) return out;
  return CleanExclusions{};
}

CleanExclusions CleanExclusions::load(const QSettings& defaults) {
  const QVariant v = defaults.value(QStringLiteral("vesk.cleanExclusions"));
  if (!v.isValid()) return {};
  return fromJson(v.toByteArray());
}
