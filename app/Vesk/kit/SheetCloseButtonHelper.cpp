#include "SheetCloseButtonHelper.h"

#include <QQuickWindow>

bool SheetCloseButtonHelper::dismiss(QQuickItem* item) {
  if (!item) return false;
  // A popup's visual items hang under its popup item, whose QObject parent
  // is the popup itself.
  for (QQuickItem* i = item; i; i = i->parentItem()) {
    QObject* owner = i->parent();
    if (owner && owner->inherits("QQuickPopup"))
      return QMetaObject::invokeMethod(owner, "close");
  }
  QQuickWindow* window = item->window();
  if (window && window->transientParent()) return window->close();
  return false;
}
