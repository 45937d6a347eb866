// The status page and the panel on two platforms: one that offers every
// facility the design knows (the fake's default), and a Linux machine with no
// battery, no GPU figure, no fan input, a wired link and a DMI product name.
// Each row reads one figure from both models, so the two can never disagree
// about the same reading.
#include <gtest/gtest.h>

#include <QSettings>

#include "AppState.h"
#include "L10n.h"
#include "TextFormat.h"
#include "fake_monitor.h"
#include "panel/MenuBarPanelModel.h"
#include "status/StatusPageModel.h"

namespace {

namespace pm = vesk::platform::monitor;
using status_test::FakeMonitor;

pm::Facilities linuxLaptop() {
  pm::Facilities f;
  f.gpuIntegratedWhenUnread = false;
  f.privilegedFanRead = false;
  f.reclaimableSpace = false;
  f.machine = pm::Facilities::Machine::laptop;
  return f;
}

// What the Linux readers give on such a machine: df's own figures (264 GB
// volume, 19.6 GB used, 80.8 GB available to users, the rest reserved).
pm::SampleResult bareLinuxSample() {
  pm::SampleResult r = status_test::healthyMachine();
  r.disk = pm::DiskReading{80.8, 80.8, 264.2, 19.6};
  r.net = pm::NetReading{12'000, 340'000, std::nullopt, false, {1000, 2000}, std::string("enp3s0")};
  r.gpu = pm::GpuReading{};
  pm::BatteryReading none;
  none.present = false;
  r.battery = none;
  r.fan = std::optional<std::optional<pm::FanReading>>(std::optional<pm::FanReading>());
  return r;
}

struct Models {
  StatusPageModel page;
  MenuBarPanelModel panel;
  explicit Models(SystemMonitor* monitor) {
    page.setMonitor(monitor);
    panel.setMonitor(monitor);
  }
};

class PlatformTruth : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { QSettings().setValue(QStringLiteral("vesk.language"), QString::fromUtf8(GetParam())); }
};

TEST_P(PlatformTruth, ALinuxMachineWithoutBatteryGpuOrFansShowsThemAbsent) {
  FakeMonitor fake({"ThinkPad X1 Carbon Gen 11", "", "Debian GNU/Linux 12 (bookworm)", 32, linuxLaptop()});
  fake.publish(bareLinuxSample());
  Models m(fake.monitor.get());
  const QString dash = QStringLiteral("—");

  struct Row {
    const char* what;
    QString got;
    QString want;
  };
  const Row rows[] = {
      // Machine: the product name, never "Mac".
      {"title", m.page.machineTitle(), "ThinkPad X1 Carbon Gen 11"},
      {"model fact", m.page.modelFact(), "ThinkPad X1 Carbon Gen 11"},
      {"panel chip", m.panel.chips().value(0), "ThinkPad X1 Carbon Gen 11"},
      // Battery: said plainly on the page, left out of the panel.
      {"charge", m.page.chargeText(), L10n::t("无电池")},
      {"power state", m.page.powerStateText(), ""},
      {"battery facts", m.page.batteryFacts().join('|'), ""},
      {"top consumer", m.page.topConsumerText(), ""},
      // GPU: a dash, never "integrated" and never "reading…" for ever.
      {"gpu line", m.page.gpuText(), "GPU —"},
      {"gpu value", m.panel.gpuValue(), dash},
      {"gpu detail", m.panel.gpuDetail(), dash},
      // Fans: no sensors, no helper, no mode, no cooling state.
      {"fan right", m.page.fanRightText(), ""},
      {"thermal state", m.page.thermalStateText(), dash},
      {"panel fan", m.panel.fanFigure(), dash},
      {"panel fan note", m.panel.fanNote(), L10n::t("无风扇传感器")},
      // A wired link is a connection, named by its interface.
      {"connection", m.page.connectionText(), "enp3s0"},
      {"network fact", m.page.ssidFact(), "enp3s0"},
      {"network symbol", m.page.networkSymbol(), "network"},
      {"panel link", m.panel.connectionText(), L10n::t("有线")},
      // Disk: df's Use% on both, and no purgeable footnote.
      {"disk used", m.page.diskUsedText(), "20%"},
      {"panel disk", m.panel.diskDetail(), kit::fillFormat(L10n::t("已用 %@ GB · %d%%"), {QStringLiteral("20"), 20LL})},
      {"footnote", m.page.diskFootnote(), ""},
  };
  for (const Row& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
  EXPECT_FALSE(m.page.hasBattery());
  EXPECT_FALSE(m.panel.hasBattery());
  EXPECT_TRUE(m.page.noFanSensor());
  EXPECT_FALSE(m.page.fanShown());
  EXPECT_FALSE(m.page.noFan());
  EXPECT_TRUE(m.panel.noFanSensor());
  EXPECT_DOUBLE_EQ(m.page.diskGauge(), m.panel.diskProgress() * 100);
}

TEST_P(PlatformTruth, WithoutAProductNameTheChassisNamesTheMachine) {
  struct Case {
    pm::Facilities::Machine machine;
    const char* key;
  };
  for (const Case& c : {Case{pm::Facilities::Machine::laptop, "笔记本电脑"},
                        Case{pm::Facilities::Machine::desktop, "台式电脑"},
                        Case{pm::Facilities::Machine::unknown, "这台电脑"}}) {
    pm::Facilities f = linuxLaptop();
    f.machine = c.machine;
    FakeMonitor fake({"", "", "", 8, f});
    fake.publish(bareLinuxSample());
    Models m(fake.monitor.get());
    EXPECT_EQ(m.page.machineTitle(), L10n::t(QString::fromUtf8(c.key)));
    EXPECT_EQ(m.page.modelFact(), L10n::t(QString::fromUtf8(c.key)));
    EXPECT_EQ(m.panel.chips().value(0), L10n::t(QString::fromUtf8(c.key)));
  }
}

TEST_P(PlatformTruth, APlatformWithEveryFacilityKeepsTheDesignedReadings) {
  FakeMonitor fake({"", "", "", 16, {}});
  pm::SampleResult r = status_test::strainedMachine();  // no GPU figure, fans unread
  r.disk = pm::DiskReading{100, 112.6, 500, std::nullopt};
  fake.publish(r);
  Models m(fake.monitor.get());
  EXPECT_EQ(m.page.machineTitle(), "Mac");
  EXPECT_EQ(m.page.modelFact(), "Mac");
  EXPECT_TRUE(m.page.hasBattery());
  EXPECT_TRUE(m.panel.hasBattery());
  EXPECT_EQ(m.page.chargeText(), "18%");
  EXPECT_EQ(m.page.gpuText(), L10n::t("GPU 集显"));
  EXPECT_EQ(m.panel.gpuDetail(), L10n::t("读取中"));
  EXPECT_FALSE(m.page.noFanSensor());
  EXPECT_FALSE(m.panel.noFanSensor());
  EXPECT_EQ(m.panel.fanFigure(), L10n::t("不可读"));
  EXPECT_EQ(m.panel.fanNote(), L10n::t("需特权辅助进程（M6）"));
  EXPECT_EQ(m.page.thermalStateText(), L10n::t("正常"));
  EXPECT_EQ(m.page.connectionText(), L10n::t("未连接网络"));
  EXPECT_EQ(m.panel.connectionText(), L10n::t("未连接网络"));
  EXPECT_EQ(m.page.diskUsedText(), "77%");  // (500 − 112.6) ÷ 500
  EXPECT_FALSE(m.page.diskFootnote().isEmpty());

  r = status_test::healthyMachine();
  fake.publish(r);
  EXPECT_EQ(m.page.connectionText(), "Home 5G");
  EXPECT_EQ(m.panel.connectionText(), "Wi-Fi");
  EXPECT_EQ(m.page.gpuText(), "GPU 18%");
  EXPECT_EQ(m.page.fanSpeedText(), "2400");
}

TEST_P(PlatformTruth, TheLifetimeCountReadsTheSameOnThePageAndThePanel) {
  FakeMonitor fake;
  Models m(fake.monitor.get());
  AppState state;
  m.page.setAppState(&state);
  m.panel.setAppState(&state);
  for (quint64 bytes : {quint64(0), quint64(6'400'000), quint64(1'600'000'000), quint64(48'300'000'000)}) {
    state.setLifetimeCleanedBytes(bytes);
    EXPECT_EQ(m.panel.cleanedText(), m.page.cleanedText()) << bytes;
  }
  state.setLifetimeCleanedBytes(6'400'000);
  EXPECT_EQ(m.panel.cleanedText(), "6.4 MB");
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, PlatformTruth, ::testing::Values("zh-Hans", "en"));

}  // namespace
