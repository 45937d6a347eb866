// AnnouncedValues: lets a view-model announce one of its change signals only
// when a property that signal notifies now reads differently from when the
// signal was last announced. A sample a second mostly changes a figure or
// two; every binding on an unchanged text would otherwise be evaluated anew,
// its string rebuilt, for nothing.
//
//   connect(monitor, &SystemMonitor::cpuChanged, this, [this] { m_announced.announce(this, &Model::cpuChanged); });
//
// Every emission of a signal kept this way goes through announce(): one made
// around it would leave the remembered values behind what the view shows.
// Main thread only, like the models that hold it.
#ifndef VESK_APP_MONITOR_ANNOUNCEDVALUES_H_
#define VESK_APP_MONITOR_ANNOUNCEDVALUES_H_

#include <QHash>
#include <QMetaMethod>
#include <QObject>
#include <QVariantList>

class AnnouncedValues {
 public:
  // Emits `signal` on `owner` when the values of the properties it notifies
  // differ from those at its last announcement (or it has none); true when
  // it emitted.
  template <typename Owner>
  bool announce(Owner* owner, void (Owner::*signal)()) {
    const int index = QMetaMethod::fromSignal(signal).methodIndex();
    if (!changed(owner, index)) return false;
    emit(owner->*signal)();
    return true;
  }
  // The next announcement of every signal emits whatever the values.
  void forget() { m_last.clear(); }

 private:
  bool changed(const QObject* owner, int signalIndex);
  QHash<int, QVariantList> m_last;
};

#endif  // VESK_APP_MONITOR_ANNOUNCEDVALUES_H_
