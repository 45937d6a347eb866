/*
 * Checks the CPU, memory, disk and machine-fact readers against small made-up kernel trees, and
 * compares memory and disk use with what free and df report on the running machine. Most tests
 * write files into a FixtureRoot, pass its root to a reader and compare the result with figures
 * worked out by hand. Usage and disk rates need two readings, so those tests keep one SamplerState
 * across calls and rewrite the counter file in between. The order of calls matters there, because
 * each call leaves the baseline for the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "fixture_root.h"
#include "platform/monitor/readers.h"

namespace vesk::platform::monitor {
namespace {

using vesk::testing::FixtureRoot;

// "cpuN user nice system idle iowait irq softirq steal"
std::string cpuLine(const std::string& name, int user, int nice, int system, int idle, int iowait = 0,
                    int irq = 0, int softirq = 0, int steal = 0) {
  // The two closing zeros fill the guest columns that follow steal in /proc/stat.
  std::ostringstream s;
  s << name << " " << user << " " << nice << " " << system << " " << idle << " " << iowait << " " << irq
    << " " << softirq << " " << steal << " 0 0\n";
  return s.str();
}

TEST(CpuTicks, BusyShareNeedsAValidEarlierReadingThatGrew) {
  struct Case {
    const char* what;
    CpuTicks before, now;
    double expected;
  };
  // The third number is idle time and the rest count as busy. In the second case the counters grow
  // by 20, 5, 30 and 5, so 30 of 60 ticks are busy, or 50%. In the last, the total grows by 100
  // while the first counter falls by 10; that fall counts as 0 and not as -10, leaving 20 of 100.
  const Case cases[] = {
      {"first reading", {}, {10, 10, 80, 0, false}, 0},
      {"half busy, nice counts", {10, 10, 80, 0, true}, {30, 15, 110, 5, false}, 50},
      {"total did not grow", {10, 10, 80, 0, true}, {10, 10, 80, 0, false}, 0},
      {"a counter went back", {50, 10, 40, 0, true}, {40, 30, 130, 0, false}, 20},
  };
  for (const auto& c : cases) {
    // update() replaces the earlier reading with the new one, so it works on a copy of the
    // constant case. The result is valid even though the reading passed in is not marked so.
    CpuTicks t = c.before;
    EXPECT_NEAR(t.update(c.now), c.expected, 1e-9) << c.what;
    EXPECT_TRUE(t.valid) << c.what;
    EXPECT_EQ(t.total(), c.now.total()) << c.what;
  }
}

TEST(CpuList, CountsRangesAndSingles) {
  // 0-3 gives 4, 8 gives 1 and 10-11 gives 2, together 7.
  EXPECT_EQ(countCpuList("0-3,8,10-11\n"), 7);
  EXPECT_EQ(countCpuList("0"), 1);
  EXPECT_EQ(countCpuList(""), 0);
  // A reversed range and a part that is no number add nothing, and neither is an error.
  EXPECT_EQ(countCpuList("3-1,x"), 0);
}

TEST(ReadCpu, FoldsIrqStealAndIowaitAndKeepsPerCoreFigures) {
  FixtureRoot fx;
  fx.file("sys/devices/system/cpu/online", "0-1\n");
  fx.file("sys/devices/cpu_core/cpus", "0-1\n");
  fx.file("sys/devices/cpu_atom/cpus", "2-5\n");
  fx.file("proc/loadavg", "1.25 0.80 0.50 2/300 1234\n");
  fx.file("proc/stat", cpuLine("cpu", 0, 0, 0, 0) + cpuLine("cpu0", 100, 0, 100, 800) + cpuLine("cpu1", 0, 0, 0, 1000));
  SamplerState state;
  // The last argument decides whether this reading's usage joins the history; the third call below
  // passes false and the history stays at two.
  CpuReading first = readCpu(fx.root(), state, false, true);
  EXPECT_EQ(first.usage, 0);  // no earlier counters
  EXPECT_EQ(first.cores, (std::vector<double>{0, 0}));
  EXPECT_EQ(first.coreCount, 2);
  EXPECT_EQ(first.performanceCores, 2);
  // The efficiency list 2-5 gives 4 although only CPUs 0 and 1 are online, so the two kinds are
  // counted from their own lists.
  EXPECT_EQ(first.efficiencyCores, 4);
  EXPECT_DOUBLE_EQ(first.loadAvg1, 1.25);
  EXPECT_FALSE(first.tempC);

  // cpu0: +10 user, +10 irq, +10 softirq, +10 steal (system), +30 iowait, +30 idle.
  // cpu1: +50 nice, +50 idle.
  fx.file("proc/stat", cpuLine("cpu", 0, 0, 0, 0) + cpuLine("cpu0", 110, 0, 100, 830, 30, 10, 10, 10) +
                           cpuLine("cpu1", 0, 50, 0, 1050));
  CpuReading second = readCpu(fx.root(), state, false, true);
  // 40 of cpu0's 100 new ticks are busy, because iowait counts as idle along with the 30 idle
  // ticks.
  EXPECT_NEAR(second.cores[0], 40.0, 1e-9);
  EXPECT_NEAR(second.cores[1], 50.0, 1e-9);
  // The summary "cpu" line stays at zero in both readings, so this 45% can only come from adding
  // up the cores: 40 + 50 busy of 200 ticks.
  EXPECT_NEAR(second.usage, 90.0 / 200.0 * 100, 1e-9);
  EXPECT_EQ(second.history.size(), 2u);

  // A third CPU comes online: the per-core figures start afresh.
  fx.file("proc/stat", cpuLine("cpu0", 120, 0, 100, 900) + cpuLine("cpu1", 0, 60, 0, 1100) + cpuLine("cpu2", 5, 0, 0, 5));
  // The state holds ticks for two CPUs and the file now lists three, so even cpu0 and cpu1 report
  // 0 until the next reading.
  CpuReading third = readCpu(fx.root(), state, false, false);
  EXPECT_EQ(third.cores, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(third.history.size(), 2u);  // not recorded
}

TEST(ReadCpu, TakesAtMost64CpusAndKeeps30HistoryValues) {
  FixtureRoot fx;
  const auto write = [&](int busy) {
    std::string stat;
    // Per round, each of the first 64 CPUs gains 10 busy and 10 idle ticks, which is 50%. The six
    // past them gain 1000 busy ticks each, which would lift the overall figure to about 90% if
    // they were counted.
    for (int i = 0; i < 70; ++i) stat += cpuLine("cpu" + std::to_string(i), i < 64 ? busy : busy * 100, 0, 0, 1000 + busy);
    fx.file("proc/stat", stat);
  };
  SamplerState state;
  for (int round = 0; round < 35; ++round) {
    write(round * 10);
    const CpuReading cpu = readCpu(fx.root(), state, false, true);
    ASSERT_EQ(cpu.cores.size(), 64u);
    // Round 0 has no earlier counters and reports 0, so the share is checked from round 1 on.
    if (round > 0) {
      EXPECT_NEAR(cpu.usage, 50.0, 1e-9) << "the CPUs past 64 would change this";
    }
  }
  // All 35 rounds were recorded, so the oldest five values have been dropped.
  EXPECT_EQ(state.cpuHistory.size(), 30u);
  EXPECT_EQ(state.coreTicks.size(), 64u);
}

TEST(ReadCpu, UnreadableSourcesGiveZeros) {
  FixtureRoot fx;
  SamplerState state;
  const CpuReading cpu = readCpu(fx.root(), state, true, true);
  EXPECT_EQ(cpu.usage, 0);
  EXPECT_TRUE(cpu.cores.empty());
  EXPECT_EQ(cpu.coreCount, 0);
  EXPECT_EQ(cpu.loadAvg1, 0);
  EXPECT_FALSE(cpu.tempC);
}

std::string meminfo(std::initializer_list<std::pair<const char*, long>> rows) {
  std::string out;
  for (const auto& [key, kb] : rows) out += std::string(key) + ":  " + std::to_string(kb) + " kB\n";
  return out;
}

TEST(ReadMemory, UsedIsWhatFreeReports) {
  // Turns the kB of meminfo into units of 2^30 bytes, the GB of these readings.
  constexpr double kb = 1024.0 / (1024.0 * 1024.0 * 1024.0);
  struct Case {
    const char* what;
    std::string meminfo;
    double used, external;
  };
  // Case one: 16000000 - 11000000 available = 5000000 used, and 11000000 - 8000000 free = 3000000
  // external. Case two has available equal to free, so the parts are added: 3000000 + 100000 +
  // 20000 + 30000 + 50000 = 3200000. Case three subtracts free, buffers, cache and slab from the
  // total: 16000000 - 8000000 - 3300000 = 4700000. In case four the anonymous pages exceed the
  // total, and the result stops at 1000000 - 100000 = 900000.
  const Case cases[] = {
      {"free: total minus available",
       meminfo({{"MemTotal", 16000000}, {"MemFree", 8000000}, {"MemAvailable", 11000000}, {"Buffers", 100000},
                {"Cached", 3000000}, {"SReclaimable", 200000}, {"AnonPages", 3500000}, {"SUnreclaim", 100000},
                {"KernelStack", 20000}, {"PageTables", 30000}, {"Zswap", 0}}),
       5000000 * kb, 3000000 * kb},
      {"nothing reclaimable: active + wired + compressed",
       meminfo({{"MemTotal", 16000000}, {"MemFree", 8000000}, {"MemAvailable", 8000000}, {"AnonPages", 3000000},
                {"SUnreclaim", 100000}, {"KernelStack", 20000}, {"PageTables", 30000}, {"Zswap", 50000}}),
       3200000 * kb, 0},
      {"old kernel without MemAvailable: buffers, cache and reclaimable slab",
       meminfo({{"MemTotal", 16000000}, {"MemFree", 8000000}, {"Buffers", 100000}, {"Cached", 3000000},
                {"SReclaimable", 200000}, {"AnonPages", 3500000}}),
       4700000 * kb, 3300000 * kb},
      {"never above what is not free",
       meminfo({{"MemTotal", 1000000}, {"MemFree", 100000}, {"MemAvailable", 150000}, {"AnonPages", 2000000}}),
       900000 * kb, 50000 * kb},
  };
  for (const auto& c : cases) {
    FixtureRoot fx;
    fx.file("proc/meminfo", c.meminfo);
    const MemReading mem = readMemory(fx.root());
    EXPECT_NEAR(mem.usedGB, c.used, 1e-9) << c.what;
    EXPECT_NEAR(mem.externalGB, c.external, 1e-9) << c.what;
  }
}

TEST(ReadMemory, AgreesWithFreeOnThisMachine) {
  // popen starts a shell, so it succeeds even where free does not exist. That case shows up later,
  // as a nonzero exit status and no "Mem:" line.
  FILE* pipe = ::popen("free -b 2>/dev/null", "r");
  if (pipe == nullptr) GTEST_SKIP() << "free is not installed";
  char line[512];
  double freeUsed = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    double total = 0, used = 0;
    // The header and the swap row do not match "Mem:", so they leave freeUsed alone.
    if (std::sscanf(line, "Mem: %lf %lf", &total, &used) == 2) freeUsed = used;
  }
  const int status = ::pclose(pipe);
  if (freeUsed < 0 || status != 0) GTEST_SKIP() << "free is not installed";
  const MemReading mem = readMemory("/");
  // The two reads are moments apart; other work moves memory meanwhile.
  EXPECT_NEAR(mem.usedGB * 1024 * 1024 * 1024, freeUsed, 128.0 * 1024 * 1024);
}

TEST(ReadMemory, SwapAndPressure) {
  struct Case {
    const char* pressure;  // nullptr: no pressure file
    int level;
  };
  // A "some" of 10.00 with "full" just under 10 gives level 2, and 50.00 with 10.00 gives level 4.
  // Without the file the level is 1, the same as for no pressure.
  const Case cases[] = {
      {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n", 1},
      {"some avg10=10.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=9.99 avg60=0.00 avg300=0.00 total=0\n", 2},
      {"some avg10=50.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=10.00 avg60=0.00 avg300=0.00 total=0\n", 4},
      {nullptr, 1},
  };
  for (const auto& c : cases) {
    FixtureRoot fx;
    fx.file("proc/meminfo", meminfo({{"MemTotal", 1000}, {"MemFree", 500}, {"SwapTotal", 4096}, {"SwapFree", 1024}}));
    if (c.pressure != nullptr) fx.file("proc/pressure/memory", c.pressure);
    const MemReading mem = readMemory(fx.root());
    EXPECT_EQ(mem.pressureLevel, c.level) << (c.pressure ? c.pressure : "none");
    // 4096 - 1024 = 3072 kB of swap in use, which is 3 MB.
    EXPECT_DOUBLE_EQ(mem.swapMB, 3.0);
  }
  FixtureRoot empty;
  EXPECT_EQ(readMemory(empty.root()), MemReading{});
}

TEST(DiskIO, CountsWholePhysicalDisksAndRatesOnlyInsideTheWindow) {
  FixtureRoot fx;
  fx.folder("sys/devices/pci/nvme0n1");
  // The target is resolved from sys/block/nvme0n1, so it leads to the folder made above. A device
  // entry marks a physical disk, whether it is a link or a folder; loop0 and dm-0 have none.
  fx.link("sys/block/nvme0n1/device", "../../devices/pci/nvme0n1");
  fx.folder("sys/block/sda/device");
  fx.folder("sys/block/loop0");
  fx.folder("sys/block/dm-0");
  // sysfs cannot have a slash in a name and writes "!" for it, while diskstats below says
  // "cciss/c0d0". The reader has to match the two.
  fx.folder("sys/block/cciss!c0d0/device");
  const auto stats = [&](long sectorsRead, long sectorsWritten) {
    std::string text;
    // Only three of these six rows count. The partition has no folder under sys/block, and loop0
    // and dm-0 have no device entry. This is the factor 3 in the sums below, and 512 is the bytes
    // per sector.
    for (const char* name : {"nvme0n1", "nvme0n1p1", "sda", "loop0", "dm-0", "cciss/c0d0"}) {
      text += "   8  0 " + std::string(name) + " 1 0 " + std::to_string(sectorsRead) + " 0 1 0 " +
              std::to_string(sectorsWritten) + " 0 0 0 0\n";
    }
    fx.file("proc/diskstats", text);
  };
  stats(10, 20);
  EXPECT_EQ(diskIOTotals(fx.root()), (std::pair<uint64_t, uint64_t>{3 * 10 * 512, 3 * 20 * 512}));

  SamplerState state;
  // With no earlier totals there is no rate yet; the call only stores the baseline.
  EXPECT_EQ(refreshDiskIO(fx.root(), state, 100.0), DiskIORates{});
  stats(20, 20);
  EXPECT_EQ(refreshDiskIO(fx.root(), state, 100.1), DiskIORates{}) << "0.1 s apart";
  ASSERT_TRUE(state.lastDiskIOTotals);
  // The totals move on even when no rate is given, so the next rate is measured from 100.1 and not
  // from 100.0.
  EXPECT_EQ(state.lastDiskIOTotals->read, 3u * 20 * 512);
  stats(40, 10);  // writes went back: a reset counter
  // Each disk read 20 more sectors in 2 s, giving 3 * 20 * 512 / 2 bytes per second. The falling
  // write counter gives 0, not a negative rate, and does not spoil the read rate.
  EXPECT_EQ(refreshDiskIO(fx.root(), state, 102.1), (DiskIORates{3 * 20 * 512 / 2.0, 0}));
  stats(50, 20);
  EXPECT_EQ(refreshDiskIO(fx.root(), state, 108.0), DiskIORates{}) << "a gap over 5 s";
  stats(51, 20);
  // The long gap gave no rate but did renew the baseline, so this is one sector per disk over one
  // second.
  EXPECT_EQ(refreshDiskIO(fx.root(), state, 109.0), (DiskIORates{3 * 512, 0}));
}

TEST(Disk, CapacityOfTheRootsFileSystem) {
  FixtureRoot fx;
  // These are the figures of the real file system under the temporary folder, so only relations
  // between them can be checked.
  const DiskReading disk = currentDisk(fx.root());
  EXPECT_GT(disk.totalGB, 0);
  EXPECT_LE(disk.availableGB, disk.totalGB);
  EXPECT_EQ(disk.freeGB, disk.availableGB);
  ASSERT_TRUE(disk.usedGB);
  EXPECT_GE(*disk.usedGB, 0);
  EXPECT_LE(*disk.usedGB + disk.availableGB, disk.totalGB + 1e-9) << "root's reserve is neither used nor available";
  EXPECT_EQ(currentDisk(fx.path("missing")), DiskReading{});
}

TEST(Disk, UsedShareAgreesWithDf) {
  FixtureRoot fx;
  // -P keeps each file system on one line however long its name, and -k makes the blocks 1024
  // bytes.
  FILE* pipe = ::popen(("df -P -k " + fx.root() + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) GTEST_SKIP() << "df is not installed";
  char line[512];
  long long blocks = -1, used = -1, avail = -1;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char fs[256];
    // The header has no numbers in these columns and cannot fill all four fields, so the loop goes
    // on to the data row.
    if (std::sscanf(line, "%255s %lld %lld %lld", fs, &blocks, &used, &avail) == 4 && blocks > 0) break;
  }
  ::pclose(pipe);
  if (used < 0 || avail < 0) GTEST_SKIP() << "df gave nothing to compare";
  const DiskReading disk = currentDisk(fx.root());
  ASSERT_TRUE(disk.usedGB);
  // Both in 10^9 bytes; the file system may change a little in between.
  EXPECT_NEAR(*disk.usedGB, used * 1024 / 1e9, 0.5);
  EXPECT_NEAR(disk.availableGB, avail * 1024 / 1e9, 0.5);
}

TEST(Facts, PlaceholdersAreNoModelNameAndTheChassisNamesTheKind) {
  // The last one is only blanks, which must count as no name too.
  for (const char* placeholder : {"To Be Filled By O.E.M.", "System Product Name", "Default string", "  "}) {
    FixtureRoot fx;
    fx.file("sys/class/dmi/id/product_name", std::string(placeholder) + "\n");
    EXPECT_EQ(machineModel(fx.root()), "") << placeholder;
  }
  struct Case {
    const char* chassis;
    Facilities::Machine machine;
  };
  // A chassis number outside the known kinds and a missing file both end as unknown.
  for (const Case& c : {Case{"10\n", Facilities::Machine::laptop}, Case{"9\n", Facilities::Machine::laptop},
                        Case{"3\n", Facilities::Machine::desktop}, Case{"7\n", Facilities::Machine::desktop},
                        Case{"17\n", Facilities::Machine::unknown}, Case{nullptr, Facilities::Machine::unknown}}) {
    FixtureRoot fx;
    if (c.chassis != nullptr) fx.file("sys/class/dmi/id/chassis_type", c.chassis);
    const Facilities f = linuxFacilities(fx.root());
    EXPECT_EQ(f.machine, c.machine) << (c.chassis ? c.chassis : "none");
    // These three are off whatever the chassis says, while a default Facilities has the fan read
    // on, as checked after the loop.
    EXPECT_FALSE(f.gpuIntegratedWhenUnread);
    EXPECT_FALSE(f.privilegedFanRead);
    EXPECT_FALSE(f.reclaimableSpace);
  }
  EXPECT_TRUE(Facilities{}.privilegedFanRead) << "the default offers every facility";
}

TEST(Facts, ModelChipSystemAndUptime) {
  FixtureRoot fx;
  fx.file("sys/class/dmi/id/product_name", "MacBookPro18,3\n");
  // Two processors with different names show that the first "model name" wins.
  fx.file("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7 CPU @ 2.60GHz\n\n"
                          "processor\t: 1\nmodel name\t: other\n");
  // The file itself holds backslash-quote pairs inside the quoted value, so the reader must strip
  // the outer quotes and undo the escapes.
  fx.file("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (\\\"bookworm\\\")\"\n");
  fx.file("proc/uptime", "3600.57 7000.00\n");
  EXPECT_EQ(machineModel(fx.root()), "MacBookPro18,3");
  EXPECT_EQ(chipBrand(fx.root()), "Intel(R) Core(TM) i7 CPU @ 2.60GHz");
  EXPECT_EQ(osVersionText(fx.root()), "Debian GNU/Linux 12 (\"bookworm\")");
  EXPECT_DOUBLE_EQ(uptimeSeconds(fx.root()), 3600.57);

  FixtureRoot bare;
  // With no etc/os-release the copy under usr/lib is used, and a value without quotes is accepted.
  bare.file("usr/lib/os-release", "PRETTY_NAME=Arch\n");
  EXPECT_EQ(osVersionText(bare.root()), "Arch");
  EXPECT_EQ(machineModel(bare.root()), "");
  EXPECT_EQ(chipBrand(bare.root()), "");
  EXPECT_EQ(uptimeSeconds(bare.root()), 0);
}

}  // namespace
}  // namespace vesk::platform::monitor
