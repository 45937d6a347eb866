// The announcement rules every state object follows, written once.
//
// Each macro declares, inside a QObject class, the stored value m_<name>, the
// getter <name>(), the setter set<Name>(), the in-place modify<Name>() and the
// signal <name>Changed():
//  - VESK_ON_CHANGE: the value has equality; an assignment of an equal value
//    stores nothing new and announces nothing (a NaN never equals itself, so
//    it always announces);
//  - VESK_ALWAYS: the value has no equality; every assignment announces;
//  - modify<Name>(f) runs f on the stored value in place and always announces;
//  - the *_THEN forms take one more argument, a member function that runs
//    after every change of the value and before its announcement. QML's
//    bindings hear an announcement before any connected slot does, so what a
//    getter derives from the value and keeps must be dropped there, never in
//    a slot.
// The *_PROPERTY forms also declare the Q_PROPERTY that QML reads. A value
// that a flow owns (a phase, a progress, a result) is declared with the
// *_READONLY_PROPERTY form: QML reads it and hears its announcements, and only
// the C++ owner assigns it; a value a view legitimately sets (a sheet flag, a
// text the person types) keeps the writable form.
//
// A type with a comma in it needs an alias first (the preprocessor splits
// macro arguments at commas). The initial value is optional: without one the
// value is value-initialised (0, false, empty).
#ifndef VESK_APP_STATEPROPERTY_H_
#define VESK_APP_STATEPROPERTY_H_

#include <QObject>
#include <utility>

#define VESK_STATE_COMMON_(Type, name, Name, BEFORE, ...) \
 public:                                            \
  const Type& name() const { return m_##name; }     \
  template <class F>                                \
  void modify##Name(F&& change) {                   \
    std::forward<F>(change)(m_##name);              \
    BEFORE;                                         \
    emit name##Changed();                           \
  }                                                 \
  Q_SIGNAL void name##Changed();                    \
                                                    \
 private:                                           \
  Type m_##name{__VA_ARGS__};                       \
                                                    \
 public:

#define VESK_ON_CHANGE_THEN(Type, name, Name, before, ...) \
 public:                                         \
  void set##Name(const Type& value) {            \
    if (m_##name == value) return;               \
    m_##name = value;                            \
    before();                                    \
    emit name##Changed();                        \
  }                                              \
  VESK_STATE_COMMON_(Type, name, Name, before(), __VA_ARGS__)

#define VESK_ALWAYS_THEN(Type, name, Name, before, ...) \
 public:                                         \
  void set##Name(const Type& value) {            \
    m_##name = value;                            \
    before();                                    \
    emit name##Changed();                        \
  }                                              \
  VESK_STATE_COMMON_(Type, name, Name, before(), __VA_ARGS__)

// Nothing derived to drop.
#define VESK_NOTHING_BEFORE_() (void)0
#define VESK_ON_CHANGE(Type, name, Name, ...) VESK_ON_CHANGE_THEN(Type, name, Name, VESK_NOTHING_BEFORE_, __VA_ARGS__)
#define VESK_ALWAYS(Type, name, Name, ...) VESK_ALWAYS_THEN(Type, name, Name, VESK_NOTHING_BEFORE_, __VA_ARGS__)

#define VESK_ON_CHANGE_PROPERTY(Type, name, Name, ...)                   \
  Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)   \
  VESK_ON_CHANGE(Type, name, Name, __VA_ARGS__)

#define VESK_ON_CHANGE_READONLY_PROPERTY(Type, name, Name, ...) \
  Q_PROPERTY(Type name READ name NOTIFY name##Changed)          \
  VESK_ON_CHANGE(Type, name, Name, __VA_ARGS__)

#endif  // VESK_APP_STATEPROPERTY_H_
