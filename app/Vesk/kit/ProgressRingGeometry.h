// The arithmetic of the progress ring: how much of the circle its arc covers.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class ProgressRingGeometry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit ProgressRingGeometry(QObject* parent = nullptr) : QObject(parent) {}

  // The arc's end as a fraction of the circle: progress clamped to
  // [0.001, 1]. The lower bound keeps a round-capped dot at 12 o'clock when
  // nothing is done; a progress that is not a number draws a full ring (the
  // clamp ignores a NaN operand).
  Q_INVOKABLE static double trimEnd(double progress);
};
