// The geometry and timing of the status morph: its check mark and cross, drawn
// in part as the morph plays, and the ring that closes around them.
//
// Coordinates are in the indicator's own square of side `size`, origin at the
// top-left, y growing downwards; m = size/2, a = 0.22·size:
//   check: (m − a, m + 0.15a) → (m − 0.25a, m + 0.85a) → (m + 0.95a, m − 0.7a)
//   cross: (m − a, m − a) → (m + a, m + a), then (m + a, m − a) → (m − a, m + a)
// A partly drawn mark follows its path by length, stroke after stroke.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

class StatusMorphGeometry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // The morph's spring (response 0.55 s, damping fraction 0.9), started
  // 0.12 s after the morph begins.
  Q_PROPERTY(QEasingCurve easing READ easing CONSTANT)
  Q_PROPERTY(int springMillis READ springMillis CONSTANT)
  Q_PROPERTY(int delayMillis READ delayMillis CONSTANT)

 public:
  enum Outcome { Success, Failure };  // in the order of StatusMorph.Outcome
  static constexpr double kStubTrim = 0.08;

  explicit StatusMorphGeometry(QObject* parent = nullptr) : QObject(parent) {}

  static QEasingCurve easing();
  static int springMillis();
  static int delayMillis() { return 120; }

  // The strokes of the mark: each inner list is one subpath's points.
  static std::vector<std::vector<QPointF>> mark(int outcome, double size);
  // The first `fraction` (clamped to 0..1) of the mark by length, as SVG path
  // data with absolute M and L commands; just a move when nothing is drawn.
  Q_INVOKABLE static QString markPath(int outcome, double size, double fraction);
  // The closing ring's end: from the 8 % stub (appeared 0) to the full circle
  // (appeared 1 and beyond).
  Q_INVOKABLE static double ringTrim(double appeared);
};
