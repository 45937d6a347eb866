// Turning search rows into the children and largest files of one folder.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "analyze.h"
#include "json.h"
#include "utf8.h"

namespace vesk_index::analyze {

namespace {

uint64_t measured(const std::string& path, uint64_t indexed) {
  if (indexed <= (1ull << 30)) return indexed;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return indexed;
  const uint64_t blocks = static_cast<uint64_t>(st.st_blocks);
  const uint64_t bytes = blocks > UINT64_MAX / 512 ? UINT64_MAX : blocks * 512;
  return std::max<uint64_t>(bytes, 1);
}

struct Acc {
  uint64_t bytes = 0;
  bool dir = false;
};

void reprefix(std::vector<Child>& list, const Folder& f) {
  for (auto& c : list) {
    if (c.path == f.base) {
      c.path = f.trimmed;
    } else if (c.path.compare(0, f.base.size(), f.base) == 0) {
      c.path = f.trimmed + c.path.substr(f.base.size());
    }
  }
}

}  // namespace

bool is_ds_store(std::string_view name) {
  static constexpr std::string_view ds = ".ds_store";
  if (name.size() != ds.size()) return false;
  for (size_t i = 0; i < ds.size(); ++i) {
    const char c = (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] + 32) : name[i];
    if (c != ds[i]) return false;
  }
  return true;
}

Folder normalise(std::string_view input) {
  Folder f;
  f.trimmed = std::string(input);
  while (!f.trimmed.empty() && f.trimmed.back() == '/') f.trimmed.pop_back();
  f.base = f.trimmed;
  if (!f.trimmed.empty() && f.trimmed.find('\0') == std::string::npos) {
    if (char* r = ::realpath(f.trimmed.c_str(), nullptr)) {
      f.base = r;
      ::free(r);
      while (!f.base.empty() && f.base.back() == '/') f.base.pop_back();
    }
  }
  return f;
}

DirListing aggregate(std::vector<trawl::query::Row> rows, const Folder& folder) {
  DirListing out;
  if (rows.size() > ROW_CAP) rows.resize(ROW_CAP);
  out.entries = rows.size();
  out.partial = rows.size() == ROW_CAP;
  const bool capped = out.partial;
  const std::string& base = folder.base;
  std::unordered_map<std::string, Acc> kids;
  std::vector<Child> largest;
  for (const auto& r : rows) {
    const uint8_t kind = r.flags & 3;
    if (kind == 2) continue;
    const std::string& p = r.path;
    if (!(p.size() > base.size() + 1 && p.compare(0, base.size(), base) == 0 && p[base.size()] == '/')) continue;
    const std::string_view rest = std::string_view(p).substr(base.size() + 1);
    const size_t cut = rest.find('/');
    const bool deeper = cut != std::string_view::npos;
    const std::string_view child = deeper ? rest.substr(0, cut) : rest;
    const std::string_view last = rest.substr(rest.rfind('/') == std::string_view::npos ? 0 : rest.rfind('/') + 1);
    if (is_ds_store(child) || is_ds_store(last)) continue;
    auto [it, fresh] = kids.try_emplace(std::string(child));
    if (fresh) it->second.dir = deeper;
    uint64_t size = 0;
    if (kind == 0) size = measured(p, r.size);
    if (deeper) {
      it->second.dir = true;
      if (kind == 0) it->second.bytes += size;
    } else if (kind == 0) {
      it->second.bytes += size;
    } else if (kind == 1) {
      it->second.dir = true;
    }
    if (kind == 0 && size != 0) {
      Child c{std::string(last), p, false, size, false};
      if (largest.size() < LARGEST) {
        largest.push_back(std::move(c));
      } else {
        auto small = std::min_element(largest.begin(), largest.end(),
                                       [](const Child& a, const Child& b) { return a.bytes < b.bytes; });
        if (c.bytes > small->bytes) *small = std::move(c);
      }
    }
  }
  // Paths that are not UTF-8 cannot be sent: the item is left out and the
  // listing says it is not complete.
  for (auto& [name, acc] : kids) {
    const std::string path = base + "/" + name;
    if (!vesk::utf8::is_valid(path)) {
      out.partial = true;
      continue;
    }
    out.children.push_back(Child{name, path, acc.dir, acc.bytes, capped && acc.dir});
  }
  for (auto& c : largest) {
    if (!vesk::utf8::is_valid(c.path)) {
      out.partial = true;
      continue;
    }
    out.largest.push_back(std::move(c));
  }
  std::stable_sort(out.children.begin(), out.children.end(), [](const Child& a, const Child& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.name < b.name;
  });
  std::stable_sort(out.largest.begin(), out.largest.end(), [](const Child& a, const Child& b) {
    return a.bytes != b.bytes ? a.bytes > b.bytes : a.path < b.path;
  });
  if (folder.base != folder.trimmed) {
    reprefix(out.children, folder);
    reprefix(out.largest, folder);
  }
  return out;
}

namespace {
void write_list(vesk::json::Writer& w, const std::vector<Child>& list) {
  w.begin_array();
  for (const auto& c : list) {
    w.begin_object();
    w.key("name").path(c.name).key("path").path(c.path).key("dir").boolean(c.dir);
    w.key("bytes").u64(c.bytes).key("partial").boolean(c.partial);
    w.end_object();
  }
  w.end_array();
}
}  // namespace

std::string children_json(const std::vector<Child>& list) {
  vesk::json::Writer w;
  write_list(w, list);
  return w.finish();
}

std::string listing_json(const DirListing& l) {
  vesk::json::Writer w;
  w.begin_object().key("partial").boolean(l.partial).key("entries").u64(l.entries).key("children");
  write_list(w, l.children);
  w.key("largest");
  write_list(w, l.largest);
  w.end_object();
  return w.finish();
}

}  // namespace vesk_index::analyze
