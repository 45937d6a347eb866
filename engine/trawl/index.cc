// Layout, validation, readers, load and save of the name index image.
#include "index.h"

#include "bits.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include <xxhash.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

namespace trawl::index {

namespace {

using bits::fatal;
using bits::load32;
using bits::load64;
using bits::lower;
using bits::width_below;
// The memcpy lets the two bytes sit at an odd address, where a uint16_t load through a cast
// pointer would be undefined.
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
// A shift by 64 is undefined in C++, so w of 64 or more is answered apart. parent_dir() asks for
// exactly 64 bits when an entry is the last of its word.
inline uint64_t low_bits(uint64_t w) { return w >= 64 ? ~0ull : ((1ull << w) - 1); }
// Rounds up to a multiple of 64 and leaves exact multiples alone: 64 stays 64, 65 becomes 128.
inline uint64_t align64(uint64_t x) { return (x + 63) & ~uint64_t{63}; }

// Reads the i-th w-bit value from a packed array. With w = 5 and i = 3 the value begins at bit 15,
// so the load starts at byte 1 and shifts by 7. At most 7 shifted bits plus 32 value bits fit the
// 64 loaded. The load may reach past the last packed byte, which is why the packed sections carry
// 8 spare bytes in section_lens().
inline uint32_t bits_get(const uint8_t* s, uint64_t i, uint64_t w) {
  if (w == 0) return 0;
  const uint64_t bit = i * w;
  return static_cast<uint32_t>((load64(s + bit / 8) >> (bit % 8)) & low_bits(w));
}


// "<16 lower-case hex digits>\n", written and flushed as the checksum
// file's temporary copy, `file` + ".tmp"; the caller renames it into place.
std::error_code write_sum(const std::string& file, uint64_t sum) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%016llx\n", static_cast<unsigned long long>(sum));
  const std::string tmp = file + ".tmp";
  auto err = [] { return std::error_code(errno, std::system_category()); };
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err();
  // The mode given to open() counts only when the file is created, so a leftover temporary file
  // has its mode set here.
  bool ok = fchmod(fd, 0600) == 0;
  ssize_t w = 0;
  // Only an interrupted write is repeated; a short write counts as failure on the next line.
  while (ok && (w = write(fd, text, static_cast<size_t>(n))) < 0 && errno == EINTR) {
  }
  ok = ok && w == n;
  while (ok && fsync(fd) != 0) {
    if (errno != EINTR) ok = false;
  }
  // Taken before close() and unlink(), which may change errno. A short write sets no errno, and an
  // error_code holding 0 would read as success, hence the fallback to io_error.
  const std::error_code e = ok ? std::error_code() : (errno ? err() : std::make_error_code(std::errc::io_error));
  close(fd);
  if (!ok) unlink(tmp.c_str());
  return e;
}


}  // namespace

// Fills buf with up to n bytes from the start of the file and returns how many arrived. A short
// file, or a read error part way, gives a smaller count and not nullopt, so the caller must
// compare the count with what it needs. nullopt means the file could not be opened or is not a
// regular one.
std::optional<size_t> read_head(const std::string& path, void* buf, size_t n) {
  // Non-blocking and regular only: a FIFO planted in the folder must not
  // hang the reader.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, static_cast<char*>(buf) + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  return got;
}

// Accepts only the exact form that write_sum() produces: 16 lower-case hex digits and a newline.
// Upper-case digits are refused.
std::optional<uint64_t> read_sum(const std::string& file) {
  // One byte more than a valid file holds, so a longer file yields 18 and fails the test for 17. A
  // nullopt from read_head() also compares unequal to 17.
  char text[18];
  const auto got = read_head(file, text, sizeof text);
  if (got != 17 || text[16] != '\n') return std::nullopt;
  uint64_t v = 0;
  for (int i = 0; i < 16; ++i) {
    const char c = text[i];
    const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return v;
}

// ---- layout ---------------------------------------------------------------

std::optional<Lens> section_lens(const Counts& c) {
  using u128 = unsigned __int128;
  // Ids are 32-bit, so a count may be exactly 2^32, the highest id then being 2^32 - 1. The byte
  // count must stay below that limit, because it is itself stored as the end offset of the last
  // name.
  constexpr uint64_t ID_LIMIT = 1ull << 32;
  if (c.entry_count > ID_LIMIT || c.dir_count > ID_LIMIT || c.name_count > ID_LIMIT ||
      c.block_count > ID_LIMIT || c.name_byte_count >= ID_LIMIT || c.name_shift > 5) {
    return std::nullopt;
  }
  for (uint64_t w : c.words) {
    if (w > (1ull << 40)) return std::nullopt;
  }
  const u128 a = c.entry_count, b = c.dir_count, nc = c.name_count, d = c.name_byte_count,
             e = c.block_count;
  // Division rounding up; the work is done in 128 bits so that no product or sum of header values
  // can wrap before the total is checked.
  auto cdiv = [](u128 x, u128 y) { return (x + y - 1) / y; };
  const u128 W = cdiv(a, 64), B = cdiv(b, 64), N = cdiv(nc, 64);
  // There is one offset more than there are names, the extra one closing the last name. With 100
  // names and a shift of 5, 101 offsets need 4 samples.
  const u128 S = cdiv(nc + 1, u128{1} << c.name_shift);
  std::array<u128, SECTIONS> l{};
  // 1184 bytes per 64 names is 148 rows of one 8-byte word each; feature_row() steps through them
  // by row.
  l[NAME_FEATS] = 1184 * N;
  l[NAME_SAMPLES] = 4 * S;
  l[NAME_DELTAS] = 2 * (nc + 1);
  l[NAME_BYTES] = d;
  // The 8 added bytes here and in the other bit-packed sections keep the 8-byte load of bits_get()
  // inside the section for the last value.
  l[ENTRY_NAMES] = cdiv(a * width_below(c.name_count), 8) + 8;
  l[ENTRY_FLAGS] = cdiv(a, 2) + 8;
  l[BLOCK_STARTS] = 8 * W;
  l[BLOCK_RANKS] = 4 * W;
  l[BLOCK_DIRS] = cdiv(e * width_below(c.dir_count), 8) + 8;
  // A run-packed column takes W header words, one end word, the data words counted in c.words, and
  // one spare word so that runs_get() can load 8 bytes at the last value. The same sum holds for
  // the folder columns, with B in place of W.
  l[ENTRY_SIZES] = 8 * (W + c.words[0] + 2);
  l[ENTRY_MTIMES] = 8 * (W + c.words[1] + 2);
  l[DIR_ENTRIES] = 8 * (B + c.words[2] + 2);
  l[DIR_FIRSTS] = 8 * (B + c.words[3] + 2);
  l[DIR_COUNTS] = 8 * (B + c.words[4] + 2);
  l[DIR_ENDS] = 8 * (B + c.words[5] + 2);
  l[DIR_PRIORS] = b;
  l[DIR_PARENTS] = 8 * (B + c.words[6] + 2);
  // A run boundary may equal entry_count itself, so this uses width() of the count, where columns
  // of plain ids use width_below().
  l[NAME_RUNS] = cdiv((nc + 1) * width(c.entry_count), 8) + 8;
  l[NAME_ENTRIES] = cdiv(a * width_below(c.entry_count), 8) + 8;
  l[NAME_PRIORS] = nc;
  l[NAME_INFOS] = 4 * nc;
  l[NAME_SLOTS] = nc;
  l[SLOT_KEYS] = 4096;
  l[ENTRY_BLOCKS] = 16 * cdiv(a, 1024);
  Lens out{};
  u128 total = HEADER_BYTES;
  for (int i = 0; i < SECTIONS; ++i) {
    // The extra 64 bounds the padding that place() may put after a section, so a total that passes
    // the check below also keeps the 64-bit sums in place() from wrapping.
    total += l[i] + 64;
    out[i] = static_cast<uint64_t>(l[i]);
  }
  if (total >= (u128{1} << 62)) return std::nullopt;
  return out;
}

// Sections follow the header in index order, each start rounded up to 64 bytes. Nothing about
// positions is stored in the image: from_map() derives them again from the counts, so a change of
// order or rounding here changes the file format.
Placement place(const Lens& lens) {
  Placement p;
  uint64_t at = HEADER_BYTES;
  for (int i = 0; i < SECTIONS; ++i) {
    p.start[i] = at;
    at = align64(at + lens[i]);
  }
  p.end = at;
  return p;
}

// Splits a column into blocks of 64 values and describes each by its smallest value and the bits
// its largest offset needs. Values between 100 and 107 give base 100 and width 3. A block of equal
// values gets width 0 and later takes no data words. Each task writes only its own runs[k], so no
// locking is needed.
std::vector<Run> runs_of(std::span<const uint32_t> values) {
  std::vector<Run> runs((values.size() + 63) / 64);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, runs.size(), 1024), [&](const auto& r) {
    for (size_t k = r.begin(); k < r.end(); ++k) {
      const size_t from = k * 64, to = std::min(values.size(), from + 64);
      uint32_t lo = values[from], hi = values[from];
      for (size_t i = from + 1; i < to; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
      }
      runs[k] = Run{lo, static_cast<uint32_t>(width(hi - lo))};
    }
  });
  return runs;
}

// 64 values of w bits are w 64-bit words, so the sum of the widths is the number of data words. A
// partly filled last block still counts its full w words.
uint64_t run_words(std::span<const Run> runs) {
  uint64_t w = 0;
  for (const auto& r : runs) w += r.width;
  return w;
}

// Writes the form that runs_get() reads: one header word per block, an end word, then the packed
// offsets from each block's base. `runs` must come from the same values, since an offset is taken
// as value minus base and must fit the block's width.
void put_runs(uint8_t* section, uint64_t len, std::span<const uint32_t> values,
              std::span<const Run> runs) {
  const uint64_t K = runs.size();
  if (K != (values.size() + 63) / 64) fatal("put_runs: block count does not match");
  // Headers first: they fix where each block's data starts.
  std::vector<uint64_t> starts(K);
  // Starts are counted in words from the beginning of the section, so data begins after K headers
  // and the end word. Two blocks of widths 3 and 5 start at words 3 and 6, and the end word holds
  // 11.
  uint64_t start = K + 1;
  for (uint64_t k = 0; k < K; ++k) {
    if (8 * k + 8 > len) fatal("put_runs: header past the section");
    // The start goes in the high half and the base in the low half. The width is not stored: the
    // reader takes it as the difference between this start and the next.
    const uint64_t h = (start << 32) | runs[k].base;
    std::memcpy(section + 8 * k, &h, 8);
    const uint64_t w = runs[k].width;
    // The extra 8 bytes demand the spare word after the data that an unaligned 8-byte read of the
    // last value needs.
    if (w && 8 * (start + w) + 8 > len) fatal("put_runs: data past the section");
    starts[k] = start;
    start += w;
  }
  if (8 * K + 8 > len) fatal("put_runs: end word past the section");
  // Without this word the last block would have no following start from which to derive its width.
  const uint64_t endw = start << 32;
  std::memcpy(section + 8 * K, &endw, 8);
  // A block's 64 values of w bits fill exactly its w data words, so blocks
  // are packed in parallel, each in a word buffer of its own.
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, K, 256), [&](const auto& r) {
    // Offsets are 32-bit, so a block has at most 32 data words; the buffer has one beyond that.
    uint64_t words[33];
    for (uint64_t k = r.begin(); k < r.end(); ++k) {
      const uint64_t w = runs[k].width;
      if (w == 0) continue;
      const uint64_t from = k * 64, to = std::min<uint64_t>(values.size(), from + 64);
      bits::pack_group(words, from, to, w, [&](uint64_t i) { return uint64_t{values[i]} - runs[k].base; });
      std::memcpy(section + 8 * starts[k], words, 8 * w);
    }
  });
}

// ---- small helpers ----------------------------------------------------------

uint32_t size_code(uint64_t bytes) {
  if (bytes < (1ull << 31)) return static_cast<uint32_t>(bytes);
  return 0x80000000u | static_cast<uint32_t>(std::min<uint64_t>(bytes >> 21, 0x7FFFFFFFu));
}

// Undoes size_code(), exactly below 2^31 and otherwise to the 2 MiB unit below: 5,000,000,000
// bytes come back as 4,999,610,368.
uint64_t size_bytes(uint32_t code) {
  if (code & 0x80000000u) return static_cast<uint64_t>(code & 0x7FFFFFFFu) << 21;
  return code;
}

// Builds a 64-bit summary of a name: low bits for the character classes present, and bits 41 to 63
// for the letters that start it or follow a space. In "my file", m (109) sets bit 58 and f (102)
// sets bit 51. The remainder by 23 makes some letters share a bit, such as a and x, so a set bit
// means only that the letter may be there. An empty name gives 0.
uint64_t name_mask(std::string_view name) {
  const size_t n = name.size();
  if (n == 0) return 0;
  uint64_t m = 0;
  for (size_t i = 0; i < n; ++i) {
    m |= 1ull << char_class(static_cast<uint8_t>(name[i]));
  }
  // A leading dot is skipped, so that a name like ".config" is marked under c. The name "." has
  // nothing after its dot and keeps it.
  const size_t first = (n >= 2 && name[0] == '.') ? 1 : 0;
  m |= 1ull << (41 + lower(static_cast<uint8_t>(name[first])) % 23);
  for (size_t i = 0; i + 1 < n; ++i) {
    if (name[i] == ' ') m |= 1ull << (41 + lower(static_cast<uint8_t>(name[i + 1])) % 23);
  }
  return m;
}

// Holds a decoded name in a zero-filled buffer of at least 64 bytes, so readers may load up to
// readable_ bytes even when the name is shorter. Bytes past n_ are then zeros and not part of the
// name.
Name::Name(std::string owned) {
  n_ = owned.size();
  readable_ = std::max<size_t>(64, n_);
  own_.reset(new char[readable_]());
  std::memcpy(own_.get(), owned.data(), n_);
  p_ = own_.get();
}

// ---- the Index record -------------------------------------------------------

Index::~Index() {
  // The length must match the one given to mmap(), which load() raises to 1 for an empty file.
  if (base_) munmap(const_cast<uint8_t*>(base_), len_ ? len_ : 1);
}

// Takes over the mapping: every refusal unmaps it, and on success the Index destructor does. Only
// the magic, the counts and the total length are checked here; load() adds the checksum and
// verify() for the contents.
std::shared_ptr<const Index> Index::from_map(void* map, uint64_t length) {
  auto reject = [&]() -> std::shared_ptr<const Index> {
    if (map) munmap(map, length ? length : 1);
    return nullptr;
  };
  // The fixed fields read below end at byte 128: the seven word counts start at 72 and take 56
  // bytes.
  if (!map || length < 128) return reject();
  const auto* p = static_cast<const uint8_t*>(map);
  if (std::memcmp(p, MAGIC, 8) != 0) return reject();
  Counts c;
  c.entry_count = load64(p + 8);
  c.dir_count = load64(p + 16);
  c.name_count = load64(p + 24);
  c.name_byte_count = load64(p + 32);
  c.block_count = load64(p + 56);
  c.name_shift = load64(p + 64);
  for (int i = 0; i < 7; ++i) c.words[i] = load64(p + 72 + 8 * i);
  auto lens = section_lens(c);
  if (!lens) return reject();
  const Placement pl = place(*lens);
  // A mapping longer than the layout passes here; one that is shorter would put a section past its
  // end.
  if (length < pl.end) return reject();
  std::shared_ptr<Index> idx(new Index());
  // From here the record owns the mapping, so no later path in this function may call reject(), or
  // the mapping would be released twice.
  idx->base_ = p;
  idx->len_ = length;
  idx->c_ = c;
  idx->lens_ = *lens;
  idx->start_ = pl.start;
  idx->end_ = pl.end;
  idx->event_id_ = load64(p + 40);
  idx->built_at_ = static_cast<uint32_t>(load64(p + 48));
  return idx;
}

// Opens an image read-only and returns nullptr on any failure without saying which. The order
// matters: from_map() finds the sections, the checksum covers the whole file, and verify() then
// reads through the sections that were found.
std::shared_ptr<const Index> Index::load(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  const uint64_t len = static_cast<uint64_t>(st.st_size);
  // mmap() refuses a length of 0, so an empty file is mapped as 1 byte and then turned away by
  // from_map().
  void* m = mmap(nullptr, len ? len : 1, PROT_READ, MAP_SHARED, fd, 0);
  // The mapping outlives the descriptor, so it can be closed whether or not mmap() succeeded.
  close(fd);
  if (m == MAP_FAILED) return nullptr;
  auto idx = from_map(m, len);
  if (!idx) return nullptr;
  // Range checks cannot see a flipped byte inside a name or a size: the
  // image must also match the checksum written beside it.
  const auto sum = read_sum(path + ".sum");
  // The sum runs over the file's full length while save() writes exactly end_ bytes, so trailing
  // bytes that from_map() would let pass make the sums differ.
  if (!sum || *sum != XXH3_64bits(idx->base_, len)) return nullptr;
  if (!idx->verify()) return nullptr;
  return idx;
}

std::error_code Index::save(const std::string& path) const {
  std::string tmp = path;
  const size_t slash = tmp.rfind('/');
  const size_t dot = tmp.rfind('.');
  // The extension is replaced only when the dot lies inside the last path component and is not its
  // first character. "/a/index.bin" gives "/a/index.tmp", while "/a.b/idx" and "/a/.idx" just gain
  // ".tmp". The temporary file thus stays in the target's folder, where rename() can replace the
  // target in one step.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    tmp.resize(dot);
  }
  tmp += ".tmp";
  auto err = [] { return std::error_code(errno, std::system_category()); };
  // The image goes straight from memory to the disk (O_DIRECT) where the
  // file system allows it: it is written once and not read back soon, and
  // filling the page cache with it costs more than the disk write itself.
  // Whatever cannot go direct (the unaligned tail, or a file system that
  // refuses) is written through the page cache; fsync below covers both.
  constexpr int TMP_FLAGS = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  bool direct = true;
  int fd = open(tmp.c_str(), TMP_FLAGS | O_DIRECT, 0600);
  if (fd < 0 && errno == EINVAL) {
    direct = false;
    fd = open(tmp.c_str(), TMP_FLAGS, 0600);
  }
  if (fd < 0) return err();
  // A failed save leaves no half-written temporary file behind.
  auto fail = [&] {
    // The error is read first, because close() and unlink() may overwrite errno.
    auto e = err();
    close(fd);
    unlink(tmp.c_str());
    return e;
  };
  // An older temporary file may have been created with wider bits.
  if (fchmod(fd, 0600) != 0) return fail();
  // Drops O_DIRECT from the open descriptor, and returns whether that worked. After a success all
  // later writes use the page cache; on a failure `direct` stays true and the save gives up.
  auto buffered = [&] {
    const int fl = fcntl(fd, F_GETFL);
    direct = !(fl >= 0 && fcntl(fd, F_SETFL, fl & ~O_DIRECT) == 0);
    return !direct;
  };
  uint64_t off = 0;
  // Writes n bytes at `off`, which is shared between calls, so the second call carries on where
  // the first stopped. Short writes are continued. If 6208 bytes remain after the header, 4096 go
  // direct and the last 2112 buffered.
  auto write_all = [&](const uint8_t* data, uint64_t n) -> bool {
    while (n > 0) {
      if (direct && (n < HEADER_BYTES || off % HEADER_BYTES != 0 ||
                     reinterpret_cast<uintptr_t>(data) % HEADER_BYTES != 0)) {
        if (!buffered()) return false;
      }
      // Direct writes move whole 4 KiB blocks; the rest goes buffered.
      const uint64_t want = direct ? (n & ~(HEADER_BYTES - 1)) : n;
      // The cap of 1 GiB is itself a multiple of the block size, so cutting a large direct write
      // there keeps the next one aligned.
      ssize_t w = pwrite(fd, data, std::min<uint64_t>(want, 1ull << 30), static_cast<off_t>(off));
      if (w < 0 && errno == EINTR) continue;
      // Some file systems accept O_DIRECT at open and refuse it at the write. The same bytes are
      // tried again buffered; a second EINVAL then counts as a real error.
      if (w < 0 && errno == EINVAL && direct) {
        if (!buffered()) return false;
        continue;
      }
      if (w <= 0) {
        // A write of 0 bytes sets no errno, and repeating it could loop forever, so it is turned
        // into an I/O error.
        if (w == 0) errno = EIO;
        return false;
      }
      data += w;
      off += static_cast<uint64_t>(w);
      n -= static_cast<uint64_t>(w);
    }
    return true;
  };
  // The header page with the current event id, in a block-aligned buffer.
  struct alignas(HEADER_BYTES) Page {
    uint8_t b[HEADER_BYTES];
  };
  auto head = std::make_unique<Page>();
  std::memcpy(head->b, base_, HEADER_BYTES);
  // The mapping is not changed; the current id goes into a copy of the page, at the offsets
  // from_map() reads. It is fetched once, so the disk and the checksum see the same value even if
  // the id moves on during the save. The 32-bit build time is widened to fill its 8-byte field.
  const uint64_t ev = event_id(), bt = built_at_;
  std::memcpy(head->b + 40, &ev, 8);
  std::memcpy(head->b + 48, &bt, 8);
  // The checksum covers the image exactly as written (the header page with
  // the current event id). It is reckoned while the image goes to the disk:
  // a direct write leaves the processor idle, and the two took about as
  // long one after the other.
  std::optional<uint64_t> sum;
  // The thread uses locals by reference, so it must be joined before any return, and `head` must
  // not change while it runs. `sum` stays empty if no hash state could be allocated. Feeding the
  // image in two pieces gives the same value as the single call in load().
  std::thread summing([&] {
    XXH3_state_t* hs = XXH3_createState();
    if (!hs) return;
    XXH3_64bits_reset(hs);
    XXH3_64bits_update(hs, head->b, HEADER_BYTES);
    XXH3_64bits_update(hs, base_ + HEADER_BYTES, end_ - HEADER_BYTES);
    sum = XXH3_64bits_digest(hs);
    XXH3_freeState(hs);
  });
  const bool written = write_all(head->b, HEADER_BYTES) && write_all(base_ + HEADER_BYTES, end_ - HEADER_BYTES);
  // Kept aside because join() may change errno before fail() reads it.
  const int write_errno = errno;
  summing.join();
  if (!written) {
    errno = write_errno;
    return fail();
  }
  if (!sum) {
    errno = ENOMEM;
    return fail();
  }
  // The image and its checksum file are flushed side by side (one journal
  // commit serves both where the file system allows). Both are complete on
  // the disk before either takes its name; the checksum file takes its name
  // first, so that a crash in between leaves a pair that does not match,
  // never a new image taken for checked under an old sum.
  const std::string sum_file = path + ".sum", sum_tmp = sum_file + ".tmp";
  std::error_code sum_error;
  // `sum_error` belongs to this thread until the join below; the main thread must not read it
  // earlier.
  std::thread sum_writer([&] { sum_error = write_sum(sum_file, *sum); });
  int sync_errno = 0;
  while (fsync(fd) != 0) {
    if (errno == EINTR) continue;
    sync_errno = errno;
    break;
  }
  sum_writer.join();
  if (sync_errno != 0) {
    // If write_sum() failed it has already removed its temporary file; otherwise the file is
    // complete and has to go along with the image's.
    if (!sum_error) unlink(sum_tmp.c_str());
    errno = sync_errno;
    return fail();
  }
  if (sum_error) {
    // Cleaned up by hand and not through fail(), which would report this thread's errno in place
    // of the error from the writer thread.
    close(fd);
    unlink(tmp.c_str());
    return sum_error;
  }
  if (rename(sum_tmp.c_str(), sum_file.c_str()) != 0) {
    unlink(sum_tmp.c_str());
    return fail();
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) return fail();
  close(fd);
  // Make the rename itself durable.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  // Best effort: both files already have their names, so a folder that cannot be opened or flushed
  // does not turn the save into a failure.
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return {};
}

// ---- readers ----------------------------------------------------------------

uint32_t Index::runs_get(int s, uint64_t i) const {
  const uint8_t* p = sec(s);
  const uint64_t k = i / 64;
  const uint64_t h = load64(p + 8 * k);
  const uint64_t start = h >> 32;
  const uint64_t w = (load64(p + 8 * (k + 1)) >> 32) - start;
  const uint64_t t = start * 64 + (i % 64) * w;
  const uint64_t v = w ? ((load64(p + t / 8) >> (t % 8)) & low_bits(w)) : 0;
  return static_cast<uint32_t>((h & 0xFFFFFFFFu) + v);
}

uint32_t Index::entry_name(uint32_t e) const {
  if (e >= c_.entry_count) fatal("entry id out of range");
  return bits_get(sec(ENTRY_NAMES), e, width_below(c_.name_count));
}

uint8_t Index::entry_flags(uint32_t e) const {
  if (e >= c_.entry_count) fatal("entry id out of range");
  // Two entries share a byte: the even one has the low half, the odd one the high half. Entry 5 is
  // the high half of byte 2.
  const uint8_t b = sec(ENTRY_FLAGS)[e / 2];
  return (e & 1) ? (b >> 4) : (b & 0xF);
}

// Returns the code made by size_code(), not bytes; size_bytes() turns it back.
uint32_t Index::entry_size_code(uint32_t e) const {
  if (e >= c_.entry_count) fatal("entry id out of range");
  return runs_get(ENTRY_SIZES, e);
}

uint32_t Index::entry_mtime(uint32_t e) const {
  if (e >= c_.entry_count) fatal("entry id out of range");
  return runs_get(ENTRY_MTIMES, e);
}

// Entries are grouped into blocks with one parent folder each, and a set bit marks the entry where
// a block starts. The count of set bits up to and including e gives the block: with bits 0, 1 and
// 4 set, entry 3 sees two and belongs to block 1. BLOCK_RANKS holds the count before each word, so
// only one word has to be counted. The result is a folder ordinal, not an entry id.
uint32_t Index::parent_dir(uint32_t e) const {
  if (e >= c_.entry_count) fatal("entry id out of range");
  const uint8_t* bs = sec(BLOCK_STARTS);
  const uint64_t word = load64(bs + 8 * (e / 64));
  const uint64_t mask = low_bits((e % 64) + 1);
  const uint64_t r = load32(sec(BLOCK_RANKS) + 4 * (e / 64)) +
                     static_cast<uint64_t>(__builtin_popcountll(word & mask));
  // Entry 0 starts a block in any image verify() accepts, so this guards r - 1 against wrapping in
  // an unchecked one.
  if (r == 0) return 0;
  return bits_get(sec(BLOCK_DIRS), r - 1, width_below(c_.dir_count));
}

// Maps a folder ordinal to its entry id. Ids ascend with the ordinal, which dirs_before() relies
// on, and ordinal 0 is the root at entry 0.
uint32_t Index::dir_entry(uint64_t o) const {
  if (o >= c_.dir_count) fatal("folder ordinal out of range");
  return runs_get(DIR_ENTRIES, o);
}
uint32_t Index::dir_first(uint64_t o) const {
  if (o >= c_.dir_count) fatal("folder ordinal out of range");
  return runs_get(DIR_FIRSTS, o);
}
uint32_t Index::dir_len(uint64_t o) const {
  if (o >= c_.dir_count) fatal("folder ordinal out of range");
  return runs_get(DIR_COUNTS, o);
}
// One past the last entry beneath the folder at any depth, while dir_first() plus dir_len() bounds
// only its direct children.
uint32_t Index::dir_end(uint64_t o) const {
  if (o >= c_.dir_count) fatal("folder ordinal out of range");
  return runs_get(DIR_ENDS, o);
}
int8_t Index::dir_prior(uint64_t o) const {
  if (o >= c_.dir_count) fatal("folder ordinal out of range");
  return static_cast<int8_t>(sec(DIR_PRIORS)[o]);
}
uint32_t Index::dir_parent(uint64_t o) const {
  if (o >= c_.dir_count) fatal("folder ordinal out of range");
  return runs_get(DIR_PARENTS, o);
}

// Counts the folders whose entry id is below x, which is also the ordinal of the first folder at
// or after x. With folders at entries 0, 5 and 9, x = 5 gives 1 and x = 6 gives 2. An x above them
// all gives dir_count.
uint64_t Index::dirs_before(uint64_t x) const {
  const uint64_t b = c_.dir_count;
  if (b == 0) return 0;
  const uint8_t* p = sec(DIR_ENTRIES);
  const uint64_t K = (b + 63) / 64;
  // First block whose base is not below x, then step back one.
  uint64_t lo = 0, hi = K;
  while (lo < hi) {
    const uint64_t mid = (lo + hi) / 2;
    // Folder entries ascend, so a block's base, the low half of its header, is its first value and
    // the search need not unpack anything.
    if ((load64(p + 8 * mid) & 0xFFFFFFFFu) < x) lo = mid + 1; else hi = mid;
  }
  // The answer lies in the block before, or at its very end: if the next block begins exactly with
  // x, the search below runs to that end, which is the right count.
  const uint64_t blk = lo == 0 ? 0 : lo - 1;
  uint64_t l2 = blk * 64, h2 = std::min(b, blk * 64 + 64);
  while (l2 < h2) {
    const uint64_t mid = (l2 + h2) / 2;
    if (runs_get(DIR_ENTRIES, mid) < x) l2 = mid + 1; else h2 = mid;
  }
  return l2;
}

// An entry is a folder exactly when the first folder at or after it is the entry itself; any other
// entry gives nullopt.
std::optional<uint32_t> Index::dir_of(uint32_t e) const {
  const uint64_t d = dirs_before(e);
  if (d < c_.dir_count && dir_entry(d) == e) return static_cast<uint32_t>(d);
  return std::nullopt;
}

std::pair<uint64_t, uint64_t> Index::name_span(uint64_t k) const {
  if (k >= c_.name_count) fatal("name id out of range");
  const uint8_t* samples = sec(NAME_SAMPLES);
  const uint8_t* deltas = sec(NAME_DELTAS);
  const uint64_t s = c_.name_shift;
  // An offset is a 32-bit sample shared by 2^s names plus a 16-bit delta. The end is the start of
  // name k + 1, which may fall under the next sample: with s = 4, name 15 starts from sample 0 and
  // ends from sample 1.
  const uint64_t from = load32(samples + 4 * (k >> s)) + uint64_t{load16(deltas + 2 * k)};
  const uint64_t to = load32(samples + 4 * ((k + 1) >> s)) + uint64_t{load16(deltas + 2 * (k + 1))};
  return {from, to};
}

// Most of the care here is for names stored in packed form, marked by a first byte of 255, which
// valid UTF-8 never contains. A control byte then says what follows: up to 127 plain bytes, a run
// of hex digits at two per byte, or a UUID in 16 bytes. The bytes 255, 2, 'a', '_', 131, 0xBE,
// 0xEF decode to "a_beef", as 131 stands for 4 lower-case digits.
Name Index::uname(uint64_t k) const {
  auto [from, to] = name_span(k);
  if (from > to || to > c_.name_byte_count) fatal("name bounds out of range");
  const auto* text = reinterpret_cast<const char*>(sec(NAME_BYTES));
  if (from == to || static_cast<uint8_t>(text[from]) != 255) {
    // The last argument is how many bytes remain in the name section from this name on, not the
    // name's length.
    return Name(text + from, to - from, c_.name_byte_count - from);
  }
  static constexpr char LOWER[] = "0123456789abcdef";
  static constexpr char UPPER[] = "0123456789ABCDEF";
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  uint64_t i = from + 1;
  // Appends `count` digits, high half of each byte first, and moves i past them. An odd count uses
  // only the high half of its last byte: 3 digits from 0x12, 0x30 give "123". The dash positions
  // count digits, giving the 8-4-4-4-12 form.
  auto digits = [&](uint64_t count, const char* alpha, bool uuid) {
    for (uint64_t j = 0; j < count; ++j) {
      if (uuid && (j == 8 || j == 12 || j == 16 || j == 20)) out += '-';
      const uint8_t byte = s[i + j / 2];
      out += alpha[(j % 2 == 0) ? (byte >> 4) : (byte & 0xF)];
    }
    i += (count + 1) / 2;
  };
  while (i < to) {
    const uint8_t b = s[i++];
    if (b < 128) {
      if (to - i < b) break;  // damaged run: keep what decoded
      out.append(text + i, b);
      i += b;
    } else if (b <= 191) {
      const uint64_t count = b - 127u;
      // The test rounds an odd digit count up to whole bytes, as digits() does, so the decoder
      // cannot read past the name's end.
      if (to - i < (count + 1) / 2) break;
      digits(count, LOWER, false);
    } else if (b <= 253) {
      const uint64_t count = b - 191u;
      if (to - i < (count + 1) / 2) break;
      digits(count, UPPER, false);
    } else {
      if (to - i < 16) break;
      digits(32, b == 254 ? LOWER : UPPER, true);
    }
  }
  return Name(std::move(out));
}

// Start of name k's stretch in the NAME_ENTRIES column; name_run(k + 1) is its end. For that
// reason k may equal name_count, where the value is entry_count.
uint32_t Index::name_run(uint64_t k) const {
  if (k > c_.name_count) fatal("name id out of range");
  return bits_get(sec(NAME_RUNS), k, width(c_.entry_count));
}
uint32_t Index::name_entry(uint64_t pos) const {
  if (pos >= c_.entry_count) fatal("name entry position out of range");
  return bits_get(sec(NAME_ENTRIES), pos, width_below(c_.entry_count));
}
int8_t Index::name_prior(uint64_t k) const {
  if (k >= c_.name_count) fatal("name id out of range");
  return static_cast<int8_t>(sec(NAME_PRIORS)[k]);
}
uint32_t Index::name_info(uint64_t k) const {
  if (k >= c_.name_count) fatal("name id out of range");
  return load32(sec(NAME_INFOS) + 4 * k);
}
uint8_t Index::name_slot(uint64_t k) const {
  if (k >= c_.name_count) fatal("name id out of range");
  return sec(NAME_SLOTS)[k];
}
// Slot numbers are bytes, as name_slot() returns them, and 256 keys of 16 bytes fill the 4096-byte
// section.
std::span<const uint8_t, 16> Index::slot_key(unsigned slot) const {
  if (slot > 255) fatal("slot out of range");
  return std::span<const uint8_t, 16>(sec(SLOT_KEYS) + 16 * slot, 16);
}
// A row holds one bit per name, name k at bit k % 64 of word k / 64, so a whole row can be counted
// or combined a word at a time.
const uint64_t* Index::feature_row(int f) const {
  if (f < 0 || f >= FEATURES) fatal("feature out of range");
  // Section 0 starts on a page boundary and rows are whole words.
  return reinterpret_cast<const uint64_t*>(sec(NAME_FEATS) + 8 * feature_words() * f);
}
bool Index::name_feature(uint64_t k, int f) const {
  if (k >= c_.name_count) fatal("name id out of range");
  return (feature_row(f)[k / 64] >> (k % 64)) & 1;
}
// Each record of four 32-bit words covers 1024 entries; the last may cover fewer, hence the
// rounding up.
std::array<uint32_t, 4> Index::entry_block(uint64_t j) const {
  if (j >= (c_.entry_count + 1023) / 1024) fatal("entry block out of range");
  const uint8_t* p = sec(ENTRY_BLOCKS) + 16 * j;
  return {load32(p), load32(p + 4), load32(p + 8), load32(p + 12)};
}

// Builds the path from the names of the entry and its ancestors. The root is left out of the
// chain, as it contributes no name, only the slash before the first one.
void Index::path(uint32_t e, std::string& out) const {
  out.clear();
  if (e == 0) {
    out.push_back('/');
    return;
  }
  // Ancestors from the entry up; folder ordinals strictly decrease towards
  // the root (verify() holds this for loaded files), so the walk ends.
  std::vector<uint32_t> chain;
  chain.push_back(e);
  uint32_t g = parent_dir(e);
  while (g != 0) {
    chain.push_back(dir_entry(g));
    const uint32_t up = dir_parent(g);
    // The parent must have a smaller ordinal; without this test a cycle in an unchecked image
    // would loop forever.
    if (up >= g) fatal("folder parent out of order");
    g = up;
  }
  // The chain was gathered from the entry upwards, so it is written out backwards.
  for (size_t i = chain.size(); i-- > 0;) {
    out += '/';
    out.append(uname(entry_name(chain[i])).view());
  }
}

// Walks down from the root one component at a time. Repeated and trailing slashes are skipped, so
// "//a/" finds the same entry as "/a", and an empty path finds the root. An exact match is
// preferred at each level even with fold_case.
std::optional<uint32_t> Index::find(std::string_view path, bool fold_case) const {
  uint32_t cur = 0;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) break;
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    const std::string_view piece = path.substr(i, j - i);
    i = j;
    const auto o = dir_of(cur);
    // More components follow but the current entry is not a folder.
    if (!o) return std::nullopt;
    auto [first, end] = children(*o);
    uint32_t lo = first, hi = end;
    while (lo < hi) {
      // The search needs a folder's children in ascending byte order of their names; an unsorted
      // folder would hide entries from it.
      const uint32_t mid = lo + (hi - lo) / 2;
      if (uname(entry_name(mid)).view() < piece) lo = mid + 1; else hi = mid;
    }
    if (lo < end && uname(entry_name(lo)).view() == piece) {
      cur = lo;
      continue;
    }
    std::optional<uint32_t> found;
    // Without fold_case the loop starts at its end and does nothing. With it, every child may have
    // to be decoded, since byte order does not keep names differing in case together. The first
    // match wins: for "foo", "FOO" comes before "Foo".
    for (uint32_t ch = fold_case ? first : end; ch < end; ++ch) {
      const Name nm = uname(entry_name(ch));
      const std::string_view v = nm.view();
      if (v.size() != piece.size()) continue;
      bool eq = true;
      for (size_t q = 0; q < v.size() && eq; ++q) {
        eq = lower(static_cast<uint8_t>(v[q])) == lower(static_cast<uint8_t>(piece[q]));
      }
      if (eq) {
        found = ch;
        break;
      }
    }
    if (!found) return std::nullopt;
    cur = *found;
  }
  return cur;
}

// ---- validation -------------------------------------------------------------

bool Index::runs_ok(int s, uint64_t n) const {
  const uint64_t K = (n + 63) / 64;
  // The first six run-packed sections are numbered in a row from ENTRY_SIZES; DIR_PARENTS stands
  // apart from them and takes the seventh count, as in section_lens().
  const uint64_t words = c_.words[s == DIR_PARENTS ? 6 : (s - ENTRY_SIZES)];
  const uint8_t* p = sec(s);
  uint64_t prev = load64(p) >> 32;
  if (prev != K + 1) return false;
  for (uint64_t k = 1; k <= K; ++k) {
    const uint64_t start = load64(p + 8 * k) >> 32;  // word K is the end word
    if (start < prev || start - prev > 32) return false;
    prev = start;
  }
  return (load64(p + 8 * K) >> 32) == K + 1 + words;
}

// Checks the structure the readers depend on, in an order where each step uses only what earlier
// steps accepted. It reads the whole of the columns it covers, so its cost grows with the index.
// An index without entries, folders, names or blocks is refused.
bool Index::verify() const {
  const uint64_t a = c_.entry_count, b = c_.dir_count, c = c_.name_count, e = c_.block_count;
  if (a == 0 || b == 0 || c == 0 || e == 0 || b > a) return false;
  // Run-packed column headers first: every later read relies on them.
  for (int s : {ENTRY_SIZES, ENTRY_MTIMES}) {
    if (!runs_ok(s, a)) return false;
  }
  for (int s : {DIR_ENTRIES, DIR_FIRSTS, DIR_COUNTS, DIR_ENDS, DIR_PARENTS}) {
    if (!runs_ok(s, b)) return false;
  }
  // Name offsets: non-decreasing and inside name_bytes.
  {
    uint64_t prev = 0;
    const uint8_t* samples = sec(NAME_SAMPLES);
    const uint8_t* deltas = sec(NAME_DELTAS);
    // Runs to c inclusive, since the last offset closes the last name and must land exactly on the
    // end of the name bytes.
    for (uint64_t i = 0; i <= c; ++i) {
      const uint64_t off = load32(samples + 4 * (i >> c_.name_shift)) + uint64_t{load16(deltas + 2 * i)};
      if (off < prev || off > c_.name_byte_count || (i == 0 && off != 0)) return false;
      prev = off;
    }
    if (prev != c_.name_byte_count) return false;
  }
  const uint64_t wn = width_below(c);
  for (uint64_t x = 0; x < a; ++x) {
    // The bit width alone does not bound an id: 5 names need 3 bits, which can also hold 5, 6 and
    // 7.
    if (bits_get(sec(ENTRY_NAMES), x, wn) >= c) return false;
  }
  // Block starts: bit 0 set, ranks are the running counts, e blocks in all,
  // no bits past the last entry.
  {
    const uint64_t W = (a + 63) / 64;
    const uint8_t* bs = sec(BLOCK_STARTS);
    const uint8_t* br = sec(BLOCK_RANKS);
    if (!(load64(bs) & 1)) return false;
    uint64_t total = 0;
    for (uint64_t w = 0; w < W; ++w) {
      if (load32(br + 4 * w) != total) return false;
      uint64_t word = load64(bs + 8 * w);
      if (w == W - 1 && a % 64) {
        if (word & ~low_bits(a % 64)) return false;
      }
      total += static_cast<uint64_t>(__builtin_popcountll(word));
    }
    if (total != e) return false;
    const uint64_t wb = width_below(b);
    for (uint64_t k = 0; k < e; ++k) {
      if (bits_get(sec(BLOCK_DIRS), k, wb) >= b) return false;
    }
  }
  // Folder columns: ascending entries starting at the root, children after
  // their folder and inside the index, parents before children.
  {
    uint64_t prev_entry = 0;
    for (uint64_t o = 0; o < b; ++o) {
      const uint64_t ent = runs_get(DIR_ENTRIES, o);
      const uint64_t first = runs_get(DIR_FIRSTS, o);
      const uint64_t cnt = runs_get(DIR_COUNTS, o);
      const uint64_t end = runs_get(DIR_ENDS, o);
      const uint64_t par = runs_get(DIR_PARENTS, o);
      // The root must be entry 0 and its own parent. Every other folder needs a higher entry than
      // the one before, for the binary search in dirs_before(), and a parent of lower ordinal, for
      // the upward walk in path().
      if (o == 0 ? (ent != 0 || par != 0) : (ent <= prev_entry || par >= o)) return false;
      // Children lie after their folder, and the subtree's end covers at least the direct
      // children.
      if (ent >= a || first <= ent || first + cnt > a || end < first + cnt || end > a) return false;
      prev_entry = ent;
    }
  }
  // Name runs and the entries of each name.
  {
    const uint64_t wr = width(a);
    uint64_t prev = 0;
    for (uint64_t k = 0; k <= c; ++k) {
      const uint64_t v = bits_get(sec(NAME_RUNS), k, wr);
      // Boundaries start at 0, never fall and end at entry_count, so the stretches of all names
      // together cover the column without gap or overlap.
      if ((k == 0 && v != 0) || v < prev || v > a) return false;
      prev = v;
    }
    if (prev != a) return false;
    const uint64_t we = width_below(a);
    for (uint64_t pos = 0; pos < a; ++pos) {
      if (bits_get(sec(NAME_ENTRIES), pos, we) >= a) return false;
    }
  }
  return true;
}

// ---- derived orders ---------------------------------------------------------

const ClassCounts& Index::counts() const {
  std::call_once(counts_once_, [&] {
    const uint64_t W = feature_words();
    for (int k = 0; k < 41; ++k) {
      const uint64_t* r1 = feature_row(k);
      const uint64_t* r2 = feature_row(41 + k);
      const uint64_t* r3 = feature_row(107 + k);
      uint64_t any = 0, twice = 0;
      for (uint64_t w = 0; w < W; ++w) {
        any += static_cast<uint64_t>(__builtin_popcountll(r1[w] | r2[w]));
        twice += static_cast<uint64_t>(__builtin_popcountll(r3[w]));
      }
      counts_[0][k] = static_cast<uint32_t>(any);
      counts_[1][k] = static_cast<uint32_t>(twice);
    }
  });
  return counts_;
}

// The highest prior of any name, or 0 when there are none. The search starts from -128, the lowest
// int8_t, so an index with only negative priors gets its true maximum.
int8_t Index::top_prior() const {
  std::call_once(prior_once_, [&] {
    if (c_.name_count == 0) {
      top_prior_ = 0;
      return;
    }
    int8_t best = -128;
    const auto* p = reinterpret_cast<const int8_t*>(sec(NAME_PRIORS));
    for (uint64_t k = 0; k < c_.name_count; ++k) best = std::max(best, p[k]);
    top_prior_ = best;
  });
  return top_prior_;
}

// Groups names for lookup by score and lead in one lazy pass: the best-scoring names in order, the
// same names split by lead, and the short names by lead. The 16384 limit bounds the first two
// lists, but not the short names.
const ByKey& Index::by_key() const {
  std::call_once(key_once_, [&] {
    auto bk = std::make_unique<ByKey>();
    const uint64_t c = c_.name_count;
    std::array<uint64_t, 256> hist{};
    for (uint64_t k = 0; k < c; ++k) {
      // The score is the signed low byte of the name info; adding 128 maps -128..127 to 0..255.
      ++hist[static_cast<uint8_t>(static_cast<int8_t>(name_info(k) & 0xFF) + 128)];
    }
    int32_t T = -128;
    uint64_t total = 0;
    for (int s = 127; s >= -128; --s) {
      total += hist[s + 128];
      if (total > 16384) {
        // Scores are taken whole or not at all. With 10000 names at 127, 5000 at 126 and 3000 at
        // 125, the total passes 16384 at 125, so T becomes 126 and 15000 names are kept. If the
        // limit is never passed, T stays -128 and every name is in.
        T = s + 1;
        break;
      }
    }
    for (uint64_t k = 0; k < c; ++k) {
      const NameInfo ni = NameInfo::unpack(name_info(k));
      if (ni.score >= T) bk->top.emplace_back(ni.score, static_cast<uint32_t>(k));
      if (ni.len < 4 || ni.stem < 4) bk->short_by_lead[ni.lead].push_back(static_cast<uint32_t>(k));
    }
    std::sort(bk->top.begin(), bk->top.end(), [](const auto& x, const auto& y) {
      // Equal scores fall back to the name id, which makes the order fully determined.
      return x.first != y.first ? x.first > y.first : x.second < y.second;
    });
    // Filled from the sorted list, so each lead's ids are in the same order of falling score.
    for (const auto& [score, id] : bk->top) {
      bk->top_by_lead[NameInfo::unpack(name_info(id)).lead].push_back(id);
    }
    // Element 0 belongs to score T, so a score s is found at s - T.
    for (int s = T; s <= 127; ++s) {
      bk->score_counts.push_back(static_cast<uint32_t>(hist[s + 128]));
    }
    bk->threshold = T;
    by_key_ = std::move(bk);
  });
  return *by_key_;
}

// Splits the folder tree into folders listed one by one and subtrees small enough to be handled
// whole. Starting at the root, a child with more than 4096 folders beneath it is expanded in turn;
// a smaller one becomes a range of ordinals. A folder enters `serial` only after its parent, the
// root itself being left out.
const MemoPlan& Index::memo_plan() const {
  std::call_once(plan_once_, [&] {
    auto plan = std::make_unique<MemoPlan>();
    const uint64_t b = c_.dir_count;
    if (b > 0) {
      // A folder is expanded at most once, so even a damaged file whose
      // ranges overlap cannot make the plan grow without bound.
      std::vector<bool> expanded(b, false);
      std::vector<uint32_t> stack{0};
      while (!stack.empty()) {
        const uint32_t cur = stack.back();
        stack.pop_back();
        if (expanded[cur]) continue;
        expanded[cur] = true;
        const uint64_t first = dir_first(cur);
        // Turns the entry range of the direct children into the ordinals m..e of those that are
        // folders.
        const uint64_t m = dirs_before(first);
        const uint64_t e = dirs_before(first + dir_len(cur));
        // Deeper folders are taken to follow the direct ones, child by child in the same order.
        // `o` is where the next child's descendants begin and `u` where they end: with o = 10 and
        // u = 20, child j gets the subtree {j, 10, 20}. A child without folders beneath it has u
        // equal to o and appears in `serial` alone.
        uint64_t o = e;
        for (uint64_t j = m; j < e; ++j) {
          plan->serial.push_back(static_cast<uint32_t>(j));
          const uint64_t u = dirs_before(dir_end(j));
          if (u > o && u - o > 4096) {
            // Only higher ordinals are pushed, so the walk goes down the tree and not back up.
            if (j > cur) stack.push_back(static_cast<uint32_t>(j));
          } else if (o < u) {
            plan->subtrees.push_back({static_cast<uint32_t>(j), static_cast<uint32_t>(o),
                                      static_cast<uint32_t>(u)});
          }
          o = u;
        }
      }
      // The stack takes large children last first, so the ranges are collected out of order and
      // sorted here by their start.
      std::stable_sort(plan->subtrees.begin(), plan->subtrees.end(),
                       [](const auto& x, const auto& y) { return x.start < y.start; });
    }
    plan_ = std::move(plan);
  });
  return *plan_;
}

// Reads one byte in every 16 KiB of the sections from NAME_FEATS to BLOCK_DIRS to bring them into
// memory, then builds the four lazy results, so that the first query does not wait for either.
void Index::prefault() const {
  // Volatile keeps the compiler from dropping reads whose values are not otherwise used.
  volatile uint8_t sink = 0;
  for (int s = NAME_FEATS; s <= BLOCK_DIRS; ++s) {
    for (uint64_t at = start_[s]; at < start_[s + 1] && at < len_; at += 16384) sink = sink + base_[at];
  }
  (void)sink;
  counts();
  top_prior();
  by_key();
  memo_plan();
}

}  // namespace trawl::index
