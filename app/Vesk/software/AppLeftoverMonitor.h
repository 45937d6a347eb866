// AppLeftoverMonitor: watches the application folders for applications
// removed outside Vesk. The watch itself comes with software management;
// start() is safe to call any number of times.
// Main thread only.
#ifndef VESK_APP_APPLEFTOVERMONITOR_H_
#define VESK_APP_APPLEFTOVERMONITOR_H_

class AppLeftoverMonitor {
 public:
  static AppLeftoverMonitor& shared();
  void start();
  bool started() const { return m_started; }

 private:
  AppLeftoverMonitor() = default;
  bool m_started = false;
};

#endif  // VESK_APP_APPLEFTOVERMONITOR_H_
