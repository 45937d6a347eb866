// Drawing costs of the kit's code-painted decorations. The animated Earth is
// redrawn on every display frame, so one frame at 240 px should stay well
// under 2 ms.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "IconData.h"
#include "L10n.h"
#include "PlanetView.h"
#include "VeskIcons.h"

namespace {

// One frame as the view draws it (renderFrame: on a pool thread).
void BM_EarthAnimatedFrame240(benchmark::State& state) {
  QImage frame(240, 240, QImage::Format_ARGB32_Premultiplied);
  double t = 850000000.0;
  for (auto _ : state) {
    Planet::renderFrame(frame, PlanetKind::earth, t, /*animated=*/true);
    benchmark::DoNotOptimize(frame.constBits());
    t += 1.0 / 60;
  }
}
BENCHMARK(BM_EarthAnimatedFrame240)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// The same frame drawn on the calling thread, where Qt splits each large fill
// across its thread pool.
void BM_EarthAnimatedFrame240CallingThread(benchmark::State& state) {
  QImage frame(240, 240, QImage::Format_ARGB32_Premultiplied);
  double t = 850000000.0;
  for (auto _ : state) {
    Planet::renderPlanet(frame, PlanetKind::earth, t, /*animated=*/true);
    benchmark::DoNotOptimize(frame.constBits());
    t += 1.0 / 60;
  }
}
BENCHMARK(BM_EarthAnimatedFrame240CallingThread)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_StillPlanet240(benchmark::State& state) {
  const auto kind = static_cast<PlanetKind>(state.range(0));
  QImage frame(240, 240, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    Planet::renderFrame(frame, kind, Planet::kStillTime, /*animated=*/false);
    benchmark::DoNotOptimize(frame.constBits());
  }
  state.SetLabel(planetKindName(kind).toStdString());
}
BENCHMARK(BM_StillPlanet240)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_AllIcons24(benchmark::State& state) {
  QImage img(240, 240, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    img.fill(Qt::transparent);
    QPainter p(&img);
    int i = 0;
    for (const auto& e : LucideData::entries()) {
      const QRectF frame((i % 10) * 24, (i / 10) * 24, 24, 24);
      VeskIcons::draw(p, QString::fromLatin1(e.name), frame, QColor(Qt::white));
      ++i;
    }
  }
}
BENCHMARK(BM_AllIcons24)->Unit(benchmark::kMicrosecond);

// L10n::t runs for every text of every view on every redraw.
void BM_L10nT(benchmark::State& state) {
  const QString key = QStringLiteral("已选 %d 项");
  for (auto _ : state) benchmark::DoNotOptimize(L10n::t(key));
}
BENCHMARK(BM_L10nT);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
