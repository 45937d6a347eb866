// Finds and closes the sheet that holds an item: the nearest enclosing
// Qt Quick Controls Popup, or else the item's window when that window is a
// sheet of another window (it has a transient parent). The main window, which
// has none, is never closed this way. Main thread only.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class SheetCloseButtonHelper : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit SheetCloseButtonHelper(QObject* parent = nullptr) : QObject(parent) {}

  // True when a sheet was found and asked to close.
  Q_INVOKABLE static bool dismiss(QQuickItem* item);
};
