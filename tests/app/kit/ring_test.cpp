// Progress ring and status morph geometry.
#include <QRegularExpression>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "ProgressRingGeometry.h"
#include "StatusMorphGeometry.h"

namespace {

TEST(ProgressRingGeometry, ClampsToADotAndAFullRing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    double progress, trim;
  } cases[] = {{0, 0.001}, {-3, 0.001}, {-inf, 0.001}, {0.0005, 0.001}, {0.2, 0.2},
               {0.7, 0.7}, {1, 1},      {1.5, 1},      {inf, 1},        {nan, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ProgressRingGeometry::trimEnd(c.progress), c.trim) << c.progress;
}

std::vector<double> numbers(const QString& path) {
  std::vector<double> out;
  static const QRegularExpression re(QStringLiteral("-?[0-9.]+(e-?[0-9]+)?"));
  for (auto it = re.globalMatch(path); it.hasNext();) out.push_back(it.next().captured(0).toDouble());
  return out;
}

TEST(StatusMorphGeometry, CheckMarkScalesWithSize) {
  const QString full = StatusMorphGeometry::markPath(StatusMorphGeometry::Success, 60, 1);
  EXPECT_TRUE(full.startsWith("M16.8 31.98")) << full.toStdString();
  const auto n = numbers(full);
  ASSERT_EQ(n.size(), 6u);
  EXPECT_NEAR(n[2], 30 - 0.25 * 13.2, 1e-9);
  EXPECT_NEAR(n[3], 30 + 0.85 * 13.2, 1e-9);
  EXPECT_NEAR(n[4], 30 + 0.95 * 13.2, 1e-9);
  EXPECT_NEAR(n[5], 30 - 0.7 * 13.2, 1e-9);
}

TEST(StatusMorphGeometry, CrossDrawsStrokeAfterStroke) {
  const int cross = StatusMorphGeometry::Failure;
  // Nothing drawn: only a move, so a round cap leaves no dot.
  EXPECT_EQ(StatusMorphGeometry::markPath(cross, 100, 0), "M28 28");
  // A quarter of the length is half of the first diagonal.
  EXPECT_EQ(StatusMorphGeometry::markPath(cross, 100, 0.25), "M28 28L50 50");
  // Half: the first diagonal whole, the second not started.
  EXPECT_EQ(StatusMorphGeometry::markPath(cross, 100, 0.5), "M28 28L72 72");
  EXPECT_EQ(StatusMorphGeometry::markPath(cross, 100, 0.75), "M28 28L72 72M72 28L50 50");
  EXPECT_EQ(StatusMorphGeometry::markPath(cross, 100, 1), "M28 28L72 72M72 28L28 72");
  // A spring's overshoot never draws past the end.
  EXPECT_EQ(StatusMorphGeometry::markPath(cross, 100, 1.2), "M28 28L72 72M72 28L28 72");
}

TEST(StatusMorphGeometry, PartialCheckFollowsItsLength) {
  // The check's first stroke is shorter than its second: at 20 % the pen is
  // still on the first one.
  const auto n = numbers(StatusMorphGeometry::markPath(StatusMorphGeometry::Success, 100, 0.2));
  ASSERT_EQ(n.size(), 4u);
  EXPECT_LT(n[2], 50 - 0.25 * 22 + 1e-9);
  EXPECT_GT(n[3], 50 + 0.15 * 22);
}

TEST(StatusMorphGeometry, RingClosesFromTheStub) {
  EXPECT_DOUBLE_EQ(StatusMorphGeometry::ringTrim(0), 0.08);
  EXPECT_DOUBLE_EQ(StatusMorphGeometry::ringTrim(1), 1);
  EXPECT_DOUBLE_EQ(StatusMorphGeometry::ringTrim(1.1), 1);
  EXPECT_DOUBLE_EQ(StatusMorphGeometry::ringTrim(0.5), 0.54);
}

}  // namespace
