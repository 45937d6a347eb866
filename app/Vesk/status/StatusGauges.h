// StatusGauges: the geometry of the status page's small gauges (bar widths,
// fill heights, meter fractions) as pure functions QML calls.
#ifndef VESK_APP_STATUS_STATUSGAUGES_H_
#define VESK_APP_STATUS_STATUSGAUGES_H_

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class StatusGauges : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit StatusGauges(QObject* parent = nullptr) : QObject(parent) {}

  // Bars drawn for `valueCount` values: the placeholders when there are none.
  Q_INVOKABLE static int barCount(int valueCount, int placeholderCount);
  // Width of one core bar: the width shared out among the bars, at most
  // `maxBarWidth`, at least 3.
  Q_INVOKABLE static double coreBarWidth(double availableWidth, int barCount, double spacing,
                                         double maxBarWidth);
  // A core bar's fill height: the value (clamped to 0...100) as a share of the
  // full height, never below 3.
  Q_INVOKABLE static double coreFillHeight(double value, double fullHeight);
  // 80 % and more is drawn in the caution colour.
  Q_INVOKABLE static bool coreCaution(double value);
  // A fraction clamped to 0...1; not a number gives 0.
  Q_INVOKABLE static double meterFraction(double progress);
  // A percentage as a clamped fraction.
  Q_INVOKABLE static double percentFraction(double percent);
  // A percentage as a whole number (halves away from zero) and "%".
  Q_INVOKABLE static QString percentText(double percent);
  // The y of a chart value in a plot of the given height whose axis runs from
  // 0 at the bottom to `top`.
  Q_INVOKABLE static double chartY(double value, double top, double height);
};

#endif  // VESK_APP_STATUS_STATUSGAUGES_H_
