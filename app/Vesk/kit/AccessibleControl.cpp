#include "AccessibleControl.h"

#include <QAccessibleObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace kit {
namespace {

// The item's `Accessible` attached object, when QML gave it one (Qt makes
// it a child of the item).
QObject* attachedOf(const QObject* item) {
  for (QObject* child : item->children()) {
    if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
  }
  return nullptr;
}

bool isControlRole(int role) {
  switch (static_cast<QAccessible::Role>(role)) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::Link:
      return true;
    default:
      return false;
  }
}

// Whether anything listens to the attached object's signal: only then does
// the item act on that action through it.
struct Listened : QObject {
  static bool on(QObject* object, const char* signal) { return static_cast<Listened*>(object)->receivers(signal) > 0; }
};

// The items a control holds that a reader hears, in the order Qt Quick
// gives them: an item with an `Accessible` object of its own, else what
// that item holds.
void heardChildren(QQuickItem* item, QList<QQuickItem*>& out) {
  for (QQuickItem* child : item->childItems()) {
    QObject* attached = attachedOf(child);
    if (attached != nullptr && !attached->property("ignored").toBool()) {
      out << child;
    } else {
      heardChildren(child, out);
    }
  }
}

class ControlInterface : public QAccessibleObject, public QAccessibleActionInterface {
 public:
  explicit ControlInterface(QQuickItem* item) : QAccessibleObject(item) {}

  QQuickItem* item() const { return static_cast<QQuickItem*>(object()); }
  QObject* attached() const { return attachedOf(object()); }
  QVariant said(const char* property) const {
    QObject* a = attached();
    return a ? a->property(property) : QVariant();
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QWindow* window() const override { return item()->window(); }

  QRect rect() const override {
    QQuickItem* i = item();
    if (i->window() == nullptr) return {};
    const QRectF scene = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
    return QRect(i->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }

  QAccessibleInterface* parent() const override {
    QQuickWindow* window = item()->window();
    QQuickItem* content = window ? window->contentItem() : nullptr;
    for (QQuickItem* up = item()->parentItem(); up != nullptr; up = up->parentItem()) {
      if (up == content) break;
      if (attachedOf(up) != nullptr) return QAccessible::queryAccessibleInterface(up);
    }
    return window ? QAccessible::queryAccessibleInterface(window) : nullptr;
  }

  int childCount() const override { return static_cast<int>(children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QQuickItem*> list = children();
    return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* iface) const override {
    return iface ? static_cast<int>(children().indexOf(qobject_cast<QQuickItem*>(iface->object()))) : -1;
  }

  // As Qt Quick reads it: an item without a role is a client area.
  QAccessible::Role role() const override {
    const auto r = static_cast<QAccessible::Role>(said("role").toInt());
    return r == QAccessible::NoRole ? QAccessible::Client : r;
  }

  QString text(QAccessible::Text type) const override {
    switch (type) {
      case QAccessible::Name: return said("name").toString();
      case QAccessible::Description: return said("description").toString();
      default: return {};
    }
  }

  QAccessible::State state() const override {
    QAccessible::State st;
    QQuickItem* i = item();
    st.checkable = said("checkable").toBool();
    st.checked = said("checked").toBool();
    st.pressed = said("pressed").toBool();
    st.selected = said("selected").toBool();
    st.selectable = said("selectable").toBool();
    st.defaultButton = said("defaultButton").toBool();
    st.focusable = said("focusable").toBool() || i->activeFocusOnTab();
    st.focused = i->hasActiveFocus();
    st.invisible = i->window() == nullptr || !i->window()->isVisible() || !i->isVisible() || qFuzzyIsNull(i->opacity());
    if (said("role").toInt() == QAccessible::ComboBox) st.editable = i->property("editable").toBool();
    // What Qt Quick leaves out: a control that cannot be used says so.
    st.disabled = isControlRole(said("role").toInt()) && !i->isEnabled();
    return st;
  }

  QStringList actionNames() const override {
    const QAccessible::Role r = role();
    if (!isControlRole(r) || !item()->isEnabled()) return {};
    if (r == QAccessible::CheckBox || r == QAccessible::RadioButton) return {toggleAction(), pressAction()};
    return {pressAction()};
  }
  void doAction(const QString& action) override {
    if (!actionNames().contains(action)) return;
    QObject* a = attached();
    const bool toggle = action == toggleAction();
    const char* signal = toggle ? SIGNAL(toggleAction()) : SIGNAL(pressAction());
    if (a != nullptr && Listened::on(a, signal)) {
      QMetaObject::invokeMethod(a, toggle ? "toggleAction" : "pressAction");
    } else if (a != nullptr && toggle && Listened::on(a, SIGNAL(pressAction()))) {
      QMetaObject::invokeMethod(a, "pressAction");
    } else if (item()->metaObject()->indexOfMethod("click()") >= 0) {
      // A stock button acts as a click does.
      QMetaObject::invokeMethod(item(), "click");
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QList<QQuickItem*> children() const {
    QList<QQuickItem*> out;
    heardChildren(item(), out);
    return out;
  }
};

// Items whose node carries more than a name and states are left to Qt
// Quick: texts and fields (their text is read through the node) and
// anything with a value (a slider, a scroll bar).
bool leftToQtQuick(QQuickItem* item) {
  return item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") ||
         item->metaObject()->indexOfProperty("value") >= 0;
}

// Asked when QML makes an item's `Accessible` object, before its role is
// set: every such item (but those above) gets this node, which reads the
// role when asked and adds the disabled state to the controls.
QAccessibleInterface* controlFactory(const QString&, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  if (item == nullptr || attachedOf(item) == nullptr || leftToQtQuick(item)) return nullptr;
  return new ControlInterface(item);
}

}  // namespace

void installAccessibleControls() {
  // Factories installed last are asked first, and Qt Quick installs its own
  // when the first engine or window is made: this one is moved behind it.
  QAccessible::removeFactory(controlFactory);
  QAccessible::installFactory(controlFactory);
}

}  // namespace kit
