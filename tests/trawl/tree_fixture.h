// A generated folder tree as walker listings, for index and search tests:
// random folders and files drawn from a fixed vocabulary of names that the
// search language has something to say about.
#ifndef VESK_TESTS_TRAWL_TREE_FIXTURE_H_
#define VESK_TESTS_TRAWL_TREE_FIXTURE_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "walk.h"

namespace trawl_test {

struct Item {
  std::string path;  // absolute, no trailing '/'
  uint8_t flags = 0;
  uint64_t size = 0;
  uint32_t mtime = 0;
};

inline const std::vector<std::string>& vocabulary() {
  static const std::vector<std::string> v = {
      "report", "reprot.txt", "Report-2024.pdf", "readme", "README.md", "notes", "photos", "Photos", "trip",
      "trip.jpg", "backup", "backup.tar", "main.rs", "lib.rs", "main.c", "build", "node_modules", "src",
      "lib", "tmp", "x.txt", "New-York.txt", "new_york", ".bashrc", "Tool.app", ".x.app", "document.pdf",
      "docs", "image.PNG", "video.mp4", "a.log", "app.log.gz", "photo 1.jpg", "my report.txt", "weird.JPG",
      "data.json", "trip-notes", "FooBar", "file2.txt", "dcoumnet", "documents", "Makefile.am", "a.",
      "x.verylongextension1", "caf\xC3\xA9", "cafe\xCC\x81", "sp ace", "archive.tar.gz", "Cache", "Library"};
  return v;
}

// Items of a random tree rooted at "/": `folders` folders spread over a few
// levels, each with a handful of children.
inline std::vector<Item> random_tree(uint32_t seed, size_t folders, uint32_t now) {
  std::mt19937 rng(seed);
  const auto& words = vocabulary();
  std::vector<Item> items;
  std::vector<std::string> dirs = {""};
  std::map<std::string, std::map<std::string, bool>> taken;
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  auto fresh_name = [&](const std::string& parent) {
    for (int tries = 0;; ++tries) {
      std::string n = words[pick(words.size())];
      if (tries > 5) n += std::to_string(pick(1000));
      if (!taken[parent].count(n)) {
        taken[parent][n] = true;
        return n;
      }
    }
  };
  auto when = [&] {
    const uint32_t ages[] = {600, 3 * 86400, 20 * 86400, 200 * 86400, 2 * 31536000};
    const uint32_t age = ages[pick(5)];
    if (pick(40) == 0) return now + 5000;  // a time in the future
    return now - age;
  };
  for (size_t made = 0; made < folders; ++made) {
    const std::string parent = dirs[pick(dirs.size())];
    if (std::count(parent.begin(), parent.end(), '/') >= 6) continue;
    const std::string path = parent + "/" + fresh_name(parent);
    items.push_back({path, static_cast<uint8_t>(1 | (pick(30) == 0 ? 4 : 0)), 0, when()});
    dirs.push_back(path);
    const size_t files = 1 + pick(6);
    for (size_t f = 0; f < files; ++f) {
      const std::string fp = path + "/" + fresh_name(path);
      const uint8_t kind = pick(25) == 0 ? 2 : pick(60) == 0 ? 3 : 0;
      const uint64_t size = pick(50) == 0 ? (3ull << 30) + pick(1 << 20) : pick(200000);
      items.push_back({fp, kind, size, when()});
    }
  }
  return items;
}

// Walker listings of items (folders need no listing of their own to exist;
// every folder item gets one).
inline std::vector<trawl::walk::Listing> listings_of(const std::vector<Item>& items) {
  std::map<std::string, std::vector<const Item*>> kids;
  std::map<std::string, uint32_t> ids;
  ids[""] = 0;
  for (const auto& it : items) {
    const size_t cut = it.path.rfind('/');
    kids[it.path.substr(0, cut)].push_back(&it);
    if ((it.flags & 3) == 1) ids.emplace(it.path, static_cast<uint32_t>(ids.size()));
  }
  std::vector<trawl::walk::Listing> out;
  for (const auto& [dir, id] : ids) {
    trawl::walk::Listing l;
    l.id = id;
    for (const Item* it : kids[dir]) {
      const std::string name = it->path.substr(it->path.rfind('/') + 1);
      trawl::walk::RawEnt e{};
      e.name_off = static_cast<uint32_t>(l.names.size());
      e.name_len = static_cast<uint16_t>(name.size());
      e.size = it->size;
      e.mtime = it->mtime;
      e.flags = it->flags;
      e.child = (it->flags & 3) == 1 ? ids.at(it->path) : trawl::walk::NONE;
      l.names += name;
      l.ents.push_back(e);
    }
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace trawl_test

#endif  // VESK_TESTS_TRAWL_TREE_FIXTURE_H_
