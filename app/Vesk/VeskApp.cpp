#include "VeskApp.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QJSEngine>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>

#include "AccessibleControl.h"
#include "AppState.h"
#include "L10n.h"
#include "RootController.h"
#include "SceneGraphChoice.h"
#include "Theme.h"
#include "clean/CleanState.h"
#include "services/Lane.h"
#include "optimize/OptimizeState.h"
#include "software/SoftwareState.h"
#include "monitor/StatusFormat.h"

namespace {

VeskApp* g_instance = nullptr;

}  // namespace

VeskApp::VeskApp(std::function<void(CleanState::Services&)> adjustClean) : m_adjustClean(std::move(adjustClean)) {
  g_instance = this;
}

void VeskApp::beforeApplication() {
  // Qt's GStreamer media backend crashes when the playback plugins are not
  // installed, which is common on desktops without a full GStreamer; the
  // FFmpeg backend ships with Qt Multimedia itself.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

void VeskApp::afterApplication() {
  QGuiApplication::setPalette(RizovaRizer::controlPalette());
  // Texts that name no font (stock controls, the tray's number) take the
  // interface's faces too, not the locale's default.
  QFont font = QGuiApplication::font();
  font.setFamilies(Theme::uiFamilies());
  QGuiApplication::setFont(font);
  kit::installAccessibleControls();
  SceneGraphChoice::apply();
}

VeskApp::~VeskApp() {
  // Windows go before the state they read.
  m_trayMenu.reset();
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
    AppState::Services services = AppState::systemServices();
    if (m_adjustClean) m_adjustClean(services.clean);
    m_state = std::make_unique<AppState>(std::move(services));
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
  // QML's Qt.quit() (the Ctrl+Q shortcut) goes the same way as the tray's
  // Quit: through the wait for file work, never straight to the event loop.
  disconnect(m_engine.get(), &QQmlEngine::quit, nullptr, nullptr);
  connect(m_engine.get(), &QQmlEngine::quit, this, &VeskApp::quit);
  RootController::openPanelWindow() = [this] { openPanelWindow(); };

  m_mainWindow = loadWindow("Main.qml");

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    m_tray = new QSystemTrayIcon(this);
    // A click opens the panel; the context menu holds Quit, the one way out
    // while the window is closed.
    m_tray->setContextMenu(trayMenu());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) togglePanel();
    });
    connect(m_state->monitor(), &SystemMonitor::healthScoreChanged, this, &VeskApp::updateTray);
    updateTray();
    m_tray->show();
    // Closing the window leaves the program in the tray, from where the
    // panel opens it again.
    QGuiApplication::setQuitOnLastWindowClosed(false);
  } else {
    // Without a tray, closing the window quits, and waits like any quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &VeskApp::quit);
  }
}

QMenu* VeskApp::trayMenu() {
  if (!m_trayMenu) {
    m_trayMenu = std::make_unique<QMenu>();
    QAction* quitAction = m_trayMenu->addAction(L10n::t(QStringLiteral("退出")));
    quitAction->setObjectName(QStringLiteral("quitAction"));
    connect(quitAction, &QAction::triggered, this, &VeskApp::quit);
    connect(&state(), &AppState::languageChanged, quitAction,
            [quitAction] { quitAction->setText(L10n::t(QStringLiteral("退出"))); });
  }
  return m_trayMenu.get();
}

bool VeskApp::fileWorkUnderWay() const {
  if (!m_state) return false;
  return m_state->clean()->isCleaning() || m_state->software()->isUninstalling() ||
         m_state->optimize()->isOptimizing();
}

void VeskApp::quit() {
  if (!m_quitting) {
    m_quitting = true;
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // File work under way finishes the item it is on first, which can take
    // minutes for a large folder: the window that shows its progress stays
    // until then, and the tray, for a window that is closed, says it is
    // finishing. Everything else goes at once.
    const bool finishing = fileWorkUnderWay();
    for (QQuickWindow* w : {m_panel.data(), m_panelWindow.data()}) {
      if (w != nullptr) w->hide();
    }
    if (!finishing && m_mainWindow != nullptr) m_mainWindow->hide();
    if (m_tray != nullptr) {
      if (finishing) {
        updateTray();
      } else {
        m_tray->hide();
      }
    }
    if (m_state) {
      connect(m_state->clean()->run(), &CleanRun::progressChanged, this, &VeskApp::quitWhenIdle);
      connect(m_state->software(), &SoftwareState::isUninstallingChanged, this, &VeskApp::quitWhenIdle);
      connect(m_state->optimize(), &OptimizeState::isOptimizingChanged, this, &VeskApp::quitWhenIdle);
    }
    // Every lane is told to stop: a file action finishes the item it is on,
    // posts what it did, and its lane goes idle.
    Lane::whenAllIdle(this, [this] {
      m_lanesIdle = true;
      quitWhenIdle();
    });
  }
  quitWhenIdle();
}

void VeskApp::quitWhenIdle() {
  // A flow whose lane was left behind, stuck outside any file item, would
  // never say it ended: the application goes without it.
  if (!m_quitting || !m_lanesIdle || (fileWorkUnderWay() && !Lane::leftBehind())) return;
  QCoreApplication::quit();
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
  if (m_tray == nullptr) return;
  const int score = m_state->monitor()->healthScore();
  m_tray->setIcon(trayIcon(score));
  m_tray->setToolTip(m_quitting ? QStringLiteral("Vesk \u00b7 ") + L10n::t(QStringLiteral("正在完成…"))
                                : trayToolTip(score));
}

QString VeskApp::trayToolTip(int healthScore) {
  if (healthScore < 1) return QStringLiteral("Vesk");
  return QStringLiteral("Vesk \u00b7 %1").arg(healthScore);
}

QImage VeskApp::trayImage(int healthScore) {
  // Square, because a tray slot is square and scales a wide icon down to its
  // width. With a score the tile takes the health colour the status header
  // uses, the number and the bolt in near-black on it; a dark rim keeps the
  // light tile apart from a light panel, the colour itself from a dark one.
  // Without a score, a dark tile with a white bolt and a light rim. The
  // number fills the tile's lower part in a condensed bold face, so "100"
  // stays legible at 22 pixels.
  constexpr int side = 64;
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const bool withNumber = healthScore >= 1;
  const QColor ink = withNumber ? QColor(16, 20, 26) : QColor(Qt::white);
  const QRectF tile(2, 2, side - 4, side - 4);
  p.setPen(withNumber ? QPen(QColor(0, 0, 0, 150), 4) : QPen(QColor(255, 255, 255, 150), 3));
  p.setBrush(withNumber ? status::healthColor(healthScore) : RizovaRizer::windowBackground());
  p.drawRoundedRect(tile, 14, 14);

  // The bolt in a 34 x 64 box, scaled into the space it gets.
  QPainterPath bolt;
  bolt.moveTo(20, 2);
  bolt.lineTo(4, 34);
  bolt.lineTo(16, 34);
  bolt.lineTo(12, 62);
  bolt.lineTo(30, 26);
  bolt.lineTo(18, 26);
  bolt.closeSubpath();
  const QRectF boltBox = withNumber ? QRectF(side / 2.0 - 5, 5, 10, 17) : QRectF(side / 2.0 - 14, 10, 28, 44);
  QTransform fit;
  fit.translate(boltBox.left(), boltBox.top());
  fit.scale(boltBox.width() / 34.0, boltBox.height() / 64.0);
  p.fillPath(fit.map(bolt), ink);

  if (withNumber) {
    const QString number = QString::number(healthScore);
    // Below the bolt, inside the tile with room on either side: "100" sits
    // in it rather than filling it edge to edge.
    const QRectF numberBox(10, 23, side - 20, side - 28);
    QFont font;
    font.setFamilies(Theme::uiFamilies());
    font.setWeight(QFont::Black);
    if (number.size() > 2) font.setStretch(QFont::Condensed);
    // Sized and placed by the digits' own outline, not by the line's ascent
    // and descent, so that no face's metrics push them past the tile's edge.
    QPainterPath digits;
    for (int pixels = 44; pixels >= 10; --pixels) {
      font.setPixelSize(pixels);
      digits = QPainterPath();
      digits.addText(0, 0, font, number);
      const QRectF bounds = digits.boundingRect();
      if (bounds.width() <= numberBox.width() && bounds.height() <= numberBox.height()) break;
    }
    digits.translate(numberBox.center() - digits.boundingRect().center());
    p.fillPath(digits, ink);
  }
  p.end();
  return image;
}

QIcon VeskApp::trayIcon(int healthScore) { return QIcon(QPixmap::fromImage(trayImage(healthScore))); }
