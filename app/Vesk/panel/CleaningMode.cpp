#include "panel/CleaningMode.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJSEngine>
#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

namespace {

class BlackWindow final : public QRasterWindow {
 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::black); }
};

class QtCleaningTimer final : public CleaningTimer {
 public:
  QtCleaningTimer() { m_timer.setSingleShot(true); }
  void start(int milliseconds, std::function<void()> fire) override {
    QObject::disconnect(m_connection);
    m_connection = QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] {
      // Ends the mode from the event loop, not from inside the timer's
      // own delivery.
      QMetaObject::invokeMethod(CleaningMode::instance(), [fire] { fire(); }, Qt::QueuedConnection);
    });
    m_timer.start(milliseconds);
  }
  void stop() override {
    m_timer.stop();
    QObject::disconnect(m_connection);
  }

 private:
  QTimer m_timer;
  QMetaObject::Connection m_connection;
};

bool isModifierOnly(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_unknown:
      return true;
    default:
      return false;
  }
}

}  // namespace

CleaningMode::CleaningMode() : m_timer(std::make_unique<QtCleaningTimer>()) {}

CleaningMode::~CleaningMode() { delete m_window; }

CleaningMode* CleaningMode::instance() {
  static CleaningMode* const mode = new CleaningMode();  // lives as long as the process
  return mode;
}

CleaningMode* CleaningMode::create(QQmlEngine*, QJSEngine*) {
  QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
  return instance();
}

void CleaningMode::setTimer(std::unique_ptr<CleaningTimer> timer) {
  if (m_timer) m_timer->stop();
  m_timer = std::move(timer);
}

QRect CleaningMode::blackoutFrame() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry();
  return QRect(0, 0, 1280, 800);
}

void CleaningMode::enter() {
  if (m_window) return;
  auto* window = new BlackWindow();
  window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window->setTitle(QStringLiteral("Vesk"));
  const QRect frame = blackoutFrame();
  if (QScreen* screen = QGuiApplication::primaryScreen()) window->setScreen(screen);
  window->setGeometry(frame);
  m_window = window;
  if (!m_filtering) {
    qApp->installEventFilter(this);
    m_filtering = true;
  }
  m_swallowKey = 0;
  window->showFullScreen();
  window->raise();
  window->requestActivate();
  window->setKeyboardGrabEnabled(true);
  window->setMouseGrabEnabled(true);
  m_timer->start(kTimeoutMs, [this] { exit(); });
  emit activeChanged();
}

void CleaningMode::exit() {
  if (m_filtering && m_swallowKey == 0) stopFiltering();
  if (m_timer) m_timer->stop();
  if (!m_window) return;
  QWindow* window = m_window;
  m_window = nullptr;
  window->setKeyboardGrabEnabled(false);
  window->setMouseGrabEnabled(false);
  window->hide();
  // The event that ended the mode may still be on its way through it.
  window->deleteLater();
  emit activeChanged();
}

void CleaningMode::stopFiltering() {
  qApp->removeEventFilter(this);
  m_filtering = false;
  m_swallowKey = 0;
}

bool CleaningMode::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (!m_window) return false;
      exit();
      return true;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (m_swallowKey != 0) {
        // The press that follows the override that ended the mode.
        if (event->type() == QEvent::KeyPress && key->key() == m_swallowKey) stopFiltering();
        event->accept();
        return true;
      }
      if (!m_window || isModifierOnly(key->key())) return false;
      if (event->type() == QEvent::ShortcutOverride) {
        // Qt first offers a key to the shortcuts, then delivers the press;
        // both belong to the key that ends the mode, so the press is eaten
        // too, and nothing is left pending once this key is through.
        m_swallowKey = key->key();
        QTimer::singleShot(0, this, [this] {
          if (!m_window && m_filtering) stopFiltering();
        });
      }
      exit();
      event->accept();
      return true;
    }
    case QEvent::Close:
      if (m_window && watched == m_window) QMetaObject::invokeMethod(this, &CleaningMode::exit, Qt::QueuedConnection);
      return false;
    default:
      return false;
  }
}
