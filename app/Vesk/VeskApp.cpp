#include "VeskApp.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QJSEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include "AppState.h"
#include "RootController.h"

namespace {

VeskApp* g_instance = nullptr;

}  // namespace

VeskApp::VeskApp() { g_instance = this; }

VeskApp::~VeskApp() {
  // Windows go before the state they read.
  delete m_panel;
  delete m_panelWindow;
  m_engine.reset();
  RootController::openPanelWindow() = nullptr;
  if (AppState::shared() == m_state.get()) AppState::setShared(nullptr);
  if (g_instance == this) g_instance = nullptr;
}

VeskApp* VeskApp::instance() { return g_instance; }

VeskApp* VeskApp::create(QQmlEngine*, QJSEngine*) {
  if (g_instance != nullptr) QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
  return g_instance;
}

AppState& VeskApp::state() {
  if (!m_state) {
    m_state = std::make_unique<AppState>();
    AppState::setShared(m_state.get());
  }
  return *m_state;
}

QQuickWindow* VeskApp::loadWindow(const char* file) {
  QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Vesk/App/") + QLatin1String(file)));
  QObject* object = component.create();
  if (object == nullptr) {
    qWarning("%s", qPrintable(component.errorString()));
    return nullptr;
  }
  auto* window = qobject_cast<QQuickWindow*>(object);
  if (window == nullptr) {
    delete object;
    return nullptr;
  }
  return window;
}

void VeskApp::start() {
  state();
  m_engine = std::make_unique<QQmlApplicationEngine>();
  m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
  RootController::openPanelWindow() = [this] { openPanelWindow(); };

  m_mainWindow = loadWindow("Main.qml");

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(QStringLiteral("Vesk"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) togglePanel();
    });
    connect(m_state->monitor(), &SystemMonitor::healthScoreChanged, this, &VeskApp::updateTray);
    updateTray();
    m_tray->show();
    // Closing the window leaves the program in the tray, from where the
    // panel opens it again.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  }
}

void VeskApp::openMainWindow() {
  if (!m_mainWindow) m_mainWindow = loadWindow("Main.qml");
  if (!m_mainWindow) return;
  m_mainWindow->show();
  m_mainWindow->raise();
  m_mainWindow->requestActivate();
}

void VeskApp::togglePanel() {
  if (!m_panel) m_panel = loadWindow("PanelPopup.qml");
  if (!m_panel) return;
  if (m_panel->isVisible()) {
    m_panel->hide();
    return;
  }
  // Drop the panel down from the tray icon, kept on the icon's screen.
  QRect anchor = m_tray ? m_tray->geometry() : QRect();
  if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
  QScreen* screen = QGuiApplication::screenAt(anchor.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
  int x = anchor.center().x() - m_panel->width() / 2;
  int y = anchor.bottom() + 4;
  if (y + m_panel->height() > area.bottom()) y = anchor.top() - m_panel->height() - 4;
  x = std::clamp(x, area.left(), std::max(area.left(), area.right() - m_panel->width()));
  y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() - m_panel->height()));
  m_panel->setPosition(x, y);
  m_panel->show();
  m_panel->requestActivate();
}

void VeskApp::openPanelWindow() {
  if (!m_panelWindow) m_panelWindow = loadWindow("PanelWindow.qml");
  if (!m_panelWindow) return;
  if (QScreen* screen = m_panelWindow->screen()) {
    const QRect area = screen->availableGeometry();
    m_panelWindow->setPosition(area.center() - QPoint(m_panelWindow->width() / 2, m_panelWindow->height() / 2));
  }
  m_panelWindow->show();
  m_panelWindow->raise();
  m_panelWindow->requestActivate();
}

void VeskApp::updateTray() {
  if (m_tray != nullptr) m_tray->setIcon(trayIcon(m_state->monitor()->healthScore()));
}

QIcon VeskApp::trayIcon(int healthScore) {
  // Drawn rather than loaded: the number is part of the icon, as the macOS
  // menu-bar label shows it beside the bolt.
  const int h = 64;
  const bool withNumber = healthScore >= 1;
  const QString number = QString::number(healthScore);
  QFont font;
  font.setPixelSize(40);
  font.setBold(true);
  const int textWidth = withNumber ? QFontMetrics(font).horizontalAdvance(number) : 0;
  const int boltWidth = 34;
  const int gap = withNumber ? 6 : 0;  // 3 points at twice the scale
  QPixmap pixmap(boltWidth + gap + textWidth, h);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath bolt;
  bolt.moveTo(20, 4);
  bolt.lineTo(4, 36);
  bolt.lineTo(16, 36);
  bolt.lineTo(12, 60);
  bolt.lineTo(30, 26);
  bolt.lineTo(18, 26);
  bolt.closeSubpath();
  p.fillPath(bolt, Qt::white);
  if (withNumber) {
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(boltWidth + gap, 0, textWidth, h), Qt::AlignVCenter | Qt::AlignLeft, number);
  }
  p.end();
  return QIcon(pixmap);
}
