/*
 * Binds the page to one software state: setting it builds the sub-tabs' controllers, and showing
 * the page starts the Homebrew lookup and the application load, followed by the tokens and the
 * feed check. m_waitingForLoad marks that the second half is still due, so loads started elsewhere
 * don't set it off.
 */
#include "software/SoftwarePage.h"

#include <QFuture>
#include <QQmlEngine>

#include "L10n.h"
#include "kit/TextFormat.h"
#include "software/AppIcons.h"
#include "software/SoftwareState.h"

SoftwarePage::SoftwarePage(QObject* parent) : QObject(parent) {}

SoftwarePage::~SoftwarePage() = default;

void SoftwarePage::setState(SoftwareState* state) {
  if (m_state == state) return;
  if (m_state) disconnect(m_state, nullptr, this, nullptr);
  // These controllers were built on the old state, so they go before m_state moves on.
  delete m_uninstall;
  delete m_updates;
  delete m_startup;
  m_uninstall = nullptr;
  m_updates = nullptr;
  m_startup = nullptr;
  m_state = state;
  if (m_state) {
    m_uninstall = new UninstallController(*m_state, this);
    m_updates = new UpdateController(*m_state, this);
    m_startup = new StartupController(*m_state, this);
    for (auto signal : {&SoftwareState::isLoadingAppsChanged, &SoftwareState::installedAppsChanged}) {
      connect(m_state, signal, this, &SoftwarePage::headerCountChanged);
    }
    connect(m_state, &SoftwareState::isLoadingAppsChanged, this, [this] {
      if (m_waitingForLoad && !m_state->isLoadingApps()) afterLoad();
    });
  }
  // Sent after the controllers are replaced, because their properties share this signal and are
  // read again on it.
  emit stateChanged();
  emit headerCountChanged();
}

QString SoftwarePage::headerCount() const {
  if (!m_state) return {};
  // A text of the application's own string tables (not L10n's).
  if (m_state->isLoadingApps() && m_state->installedApps().isEmpty()) return L10n::t(QStringLiteral("扫描中…"));
  return kit::fillFormat(QStringLiteral("%d ") + L10n::t(QStringLiteral("个应用")), {m_state->installedApps().size()});
}

void SoftwarePage::appear() {
  AppIcons::install(qmlEngine(this));
  if (!m_state) return;
  // One request serves both the empty list and the reload: a load that
  // already runs is waited for, so the feed check never sees an empty list.
  m_waitingForLoad = true;
  m_state->findBrew();
  m_state->loadInstalledApps(false);
  if (!m_state->isLoadingApps()) afterLoad();
}

void SoftwarePage::afterLoad() {
  m_waitingForLoad = false;
  m_state->enrichBrewTokens();
  // A finished check leaves its time in the state, so later visits to the page skip this.
  if (!m_state->appUpdatesCheckedAt() && !m_state->isCheckingAppUpdates()) m_state->checkAppUpdates();
}
