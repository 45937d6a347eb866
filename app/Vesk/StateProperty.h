// The announcement rules every state object follows, written once.
//
// Each macro declares, inside a QObject class, the stored value m_<name>, the
// getter <name>(), the setter set<Name>(), the in-place modify<Name>() and the
// signal <name>Changed():
//  - VESK_ON_CHANGE: the value has equality; an assignment of an equal value
//    stores nothing new and announces nothing (a NaN never equals itself, so
//    it always announces);
//  - VESK_ALWAYS: the value has no equality; every assignment announces;
//  - modify<Name>(f) runs f on the stored value in place and always announces.
// The *_PROPERTY forms also declare the Q_PROPERTY that QML reads.
//
// A type with a comma in it needs an alias first (the preprocessor splits
// macro arguments at commas). The initial value is optional: without one the
// value is value-initialised (0, false, empty).
#ifndef VESK_APP_STATEPROPERTY_H_
#define VESK_APP_STATEPROPERTY_H_

#include <QObject>
#include <utility>

#define VESK_STATE_COMMON_(Type, name, Name, ...)   \
 public:                                            \
  const Type& name() const { return m_##name; }     \
  template <class F>                                \
  void modify##Name(F&& change) {                   \
    std::forward<F>(change)(m_##name);              \
    emit name##Changed();                           \
  }                                                 \
  Q_SIGNAL void name##Changed();                    \
                                                    \
 private:                                           \
  Type m_##name{__VA_ARGS__};                       \
                                                    \
 public:

#define VESK_ON_CHANGE(Type, name, Name, ...)    \
 public:                                         \
  void set##Name(const Type& value) {            \
    if (m_##name == value) return;               \
    m_##name = value;                            \
    emit name##Changed();                        \
  }                                              \
  VESK_STATE_COMMON_(Type, name, Name, __VA_ARGS__)

#define VESK_ALWAYS(Type, name, Name, ...)       \
 public:                                         \
  void set##Name(const Type& value) {            \
    m_##name = value;                            \
    emit name##Changed();                        \
  }                                              \
  VESK_STATE_COMMON_(Type, name, Name, __VA_ARGS__)

#define VESK_ON_CHANGE_PROPERTY(Type, name, Name, ...)                   \
  Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)   \
  VESK_ON_CHANGE(Type, name, Name, __VA_ARGS__)

#endif  // VESK_APP_STATEPROPERTY_H_
