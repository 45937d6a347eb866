// InstalledAppsSource: the installed applications, asked for by a feature
// that needs their identities (the clean scan hands them to the engine, which
// finds their caches). The software feature owns the list and its one loader;
// others ask, wait for the answer, and never write the list.
#ifndef VESK_APP_SERVICES_INSTALLEDAPPSSOURCE_H_
#define VESK_APP_SERVICES_INSTALLEDAPPSSOURCE_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QObject;

class InstalledAppsSource {
 public:
  // (bundle id, name) of each installed application.
  using Apps = std::vector<std::pair<std::string, std::string>>;
  using Ready = std::function<void(const Apps&)>;

  // Calls `ready` once on the GUI thread: at once when the list is loaded,
  // else when the load under way ends (one is started when none runs).
  // Nothing is called once `receiver` is gone.
  virtual void whenInstalledAppsLoaded(QObject* receiver, Ready ready) = 0;

 protected:
  ~InstalledAppsSource() = default;
};

#endif  // VESK_APP_SERVICES_INSTALLEDAPPSSOURCE_H_
