// Runs a LLVMFuzzerTestOneInput() without libFuzzer: every file of the given
// corpus folders, then -runs=N deterministic mutations of them (seeded by
// -seed=S), so a build without clang still exercises each target the same
// way on every run. A crash or sanitizer report fails the test.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

constexpr size_t kMaxLen = 65536;

struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

// Tokens that reach the corners of a JSON reader and a path gate.
const char* const kTokens[] = {
    "[", "]", "{", "}", "\"", "\\", "\\u", "\\ud800", "\\udc00", "\\u0000", ":", ",", "null",
    "true", "false", "0", "-1", "1.5", "1e3", "18446744073709551615", "18446744073709551616",
    "\xff", "\xc0\xaf", "\xed\xa0\x80", "/", "//", "/./", "/../", "..", "~", "\t", "\n",
    "\xc2\x85", "/System", "/usr/local", "/etc", "/tmp/", "Library", "Documents", ".ssh",
    "\"paths\"", "\"items\"", "\"identity\"", "\"dev\"", "\"kind\"", "\"cache\"",
};

std::string mutate(std::string in, const std::vector<std::string>& seeds, Rng& rng) {
  const int steps = 1 + static_cast<int>(rng.below(4));
  for (int k = 0; k < steps; ++k) {
    switch (rng.below(7)) {
      case 0:  // flip a bit
        if (!in.empty()) in[rng.below(in.size())] ^= static_cast<char>(1u << rng.below(8));
        break;
      case 1:  // random byte
        in.insert(in.begin() + static_cast<long>(rng.below(in.size() + 1)),
                  static_cast<char>(rng.below(256)));
        break;
      case 2:  // delete a run
        if (!in.empty()) {
          const size_t at = rng.below(in.size());
          in.erase(at, 1 + rng.below(std::min<size_t>(16, in.size() - at)));
        }
        break;
      case 3: {  // insert a token
        const char* t = kTokens[rng.below(std::size(kTokens))];
        in.insert(rng.below(in.size() + 1), t);
        break;
      }
      case 4:  // duplicate a run (grows nesting and lengths)
        if (!in.empty()) {
          const size_t at = rng.below(in.size());
          const size_t len = 1 + rng.below(std::min<size_t>(64, in.size() - at));
          const std::string run = in.substr(at, len);
          for (size_t r = rng.below(8); r > 0; --r) in.insert(at, run);
        }
        break;
      case 5: {  // splice with another seed
        if (!seeds.empty()) {
          const std::string& other = seeds[rng.below(seeds.size())];
          in = in.substr(0, rng.below(in.size() + 1)) + other.substr(rng.below(other.size() + 1));
        }
        break;
      }
      case 6:  // truncate
        in.resize(rng.below(in.size() + 1));
        break;
    }
  }
  if (in.size() > kMaxLen) in.resize(kMaxLen);
  return in;
}

void run(const std::string& input) {
  // Copy into an exact-size buffer so ASan sees reads past the end.
  std::vector<uint8_t> buf(input.begin(), input.end());
  LLVMFuzzerTestOneInput(buf.empty() ? nullptr : buf.data(), buf.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  long runs = 0;
  uint64_t seed = 1;
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::strtol(arg.c_str() + 6, nullptr, 10);
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = std::strtoull(arg.c_str() + 6, nullptr, 10);
    } else if (DIR* d = opendir(arg.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(arg + "/" + e->d_name);
      }
      closedir(d);
      std::sort(names.begin(), names.end());
      for (const std::string& n : names) {
        std::ifstream f(n, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
      }
    } else {
      std::ifstream f(arg, std::ios::binary);
      if (!f) {
        std::fprintf(stderr, "cannot read %s\n", arg.c_str());
        return 2;
      }
      seeds.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const std::string& s : seeds) run(s);
  Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
  for (long i = 0; i < runs; ++i) {
    run(mutate(seeds[static_cast<size_t>(i) % seeds.size()], seeds, rng));
  }
  std::printf("%zu seeds and %ld mutations ran\n", seeds.size(), runs);
  return 0;
}
