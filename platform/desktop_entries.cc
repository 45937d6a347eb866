#include "platform/desktop_entries.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace vesk::platform {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string unescapeValue(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out.push_back(v[i]);
      continue;
    }
    switch (v[++i]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default: out.push_back('\\'); out.push_back(v[i]); break;
    }
  }
  return out;
}

}  // namespace

std::string execProgram(std::string_view exec) {
  const std::string v = unescapeValue(exec);
  size_t i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  std::string word;
  if (i < v.size() && v[i] == '"') {
    for (++i; i < v.size() && v[i] != '"'; ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      word.push_back(v[i]);
    }
    return word;
  }
  while (i < v.size() && v[i] != ' ') word.push_back(v[i++]);
  return word;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id) {
  DesktopEntry e;
  e.id = std::move(id);
  bool inGroup = false;
  bool found = false;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      found = found || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (key == "Name") e.name = unescapeValue(value);
    else if (key == "Exec") e.program = execProgram(value);
    else if (key == "Type") e.isApplication = value == "Application";
    else if (key == "NoDisplay") e.noDisplay = value == "true";
    else if (key == "Hidden") e.hidden = value == "true";
  }
  if (!found) return std::nullopt;
  return e;
}

std::vector<DesktopEntry> loadDesktopEntries(const std::vector<std::string>& dataDirs) {
  namespace fs = std::filesystem;
  std::map<std::string, DesktopEntry> byId;
  for (const std::string& dir : dataDirs) {
    const fs::path apps = fs::path(dir) / "applications";
    std::error_code ec;
    fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it.depth() > 3) {
        it.disable_recursion_pending();
        continue;
      }
      const fs::path& p = it->path();
      if (p.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      std::string rel = p.lexically_relative(apps).string();
      rel.resize(rel.size() - 8);
      for (char& c : rel) c = c == '/' ? '-' : c;
      if (byId.count(rel) != 0) continue;  // an earlier folder already named this id
      std::ifstream in(p, std::ios::binary);
      if (!in) continue;
      std::stringstream buf;
      buf << in.rdbuf();
      if (auto e = parseDesktopEntry(buf.str(), rel)) byId.emplace(rel, std::move(*e));
    }
  }
  std::vector<DesktopEntry> out;
  out.reserve(byId.size());
  for (auto& [id, e] : byId) out.push_back(std::move(e));
  return out;
}

}  // namespace vesk::platform
