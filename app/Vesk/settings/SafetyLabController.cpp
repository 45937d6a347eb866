/*
 * Runs a path through the probe held in AppRoot and copies the verdict into the fields that the
 * view reads. runSample writes its path to that shared state and goes on to runProbe, which emits
 * one signal for all the result properties together. The layer and sample lists are built from
 * static tables on each call.
 */
#include "settings/SafetyLabController.h"

#include "services/AppRoot.h"
#include "L10n.h"
#include "platform/places.h"

const SafetyLabController::Row SafetyLabController::kLayers[6] = {
    {"规范化", "消除 `..` 与符号链接，解析到物理路径"},
    {"系统保护根", "/System、/usr、/bin 等前缀一律拦截"},
    {"敏感目录", "Documents / Desktop / 钥匙串 / SSH 等命中即降级或拒绝"},
    {"家目录归属", "用户级目标必须落在 $HOME 之内（含 /var 规范化变体）"},
    {"风险分级", "safe / caution / dangerous 三档决定是否默认执行"},
    {"执行前复验", "逐条比对 (dev, ino)，防止扫描与执行之间被掉包"},
};

const SafetyLabController::Row SafetyLabController::kSamples[8] = {
    {"普通缓存", "/Users/me/Library/Caches/com.example.app"},
    {"系统目录", "/System/Library/CoreServices"},
    {"受保护根", "/usr"},
    {"Homebrew 区", "/usr/local/bin/foo"},
    {"路径遍历", "/Users/me/Library/../Documents/x"},
    {"敏感数据", "/Users/me/Documents/report.docx"},
    {"临时目录", "/private/var/tmp/build"},
    {"SSH 私钥", "/Users/me/.ssh/id_rsa"},
};

SafetyLabController::SafetyLabController(QObject* parent) : QObject(parent), m_state(AppRoot::shared()) {}

QString SafetyLabController::samplePath(const QString& written, const QString& home) {
  static const QString kMacHome = QStringLiteral("/Users/me");
  // Without a home folder the sample stays as written: the engine refuses
  // it, which is the honest answer.
  if (home.isEmpty() || !written.startsWith(kMacHome + QLatin1Char('/'))) return written;
  // Trailing slashes go because the remainder starts with one: home "/home/u/" and
  // "/Users/me/.ssh/id_rsa" give "/home/u/.ssh/id_rsa".
  QString h = home;
  while (h.size() > 1 && h.endsWith(QLatin1Char('/'))) h.chop(1);
  return h + written.mid(kMacHome.size());
}

QList<SafetyLayer> SafetyLabController::layers() const {
  QList<SafetyLayer> out;
  // The table text itself is the key handed to L10n::t.
  for (const Row& r : kLayers) out.append({L10n::t(QString::fromUtf8(r.first)), L10n::t(QString::fromUtf8(r.second))});
  return out;
}

QList<SafetySample> SafetyLabController::samples() const {
  const QString home = m_state ? QString::fromStdString(m_state->places().home()) : QString();
  QList<SafetySample> out;
  for (const Row& r : kSamples) {
    out.append({L10n::t(QString::fromUtf8(r.first)), samplePath(QString::fromUtf8(r.second), home)});
  }
  return out;
}

void SafetyLabController::runProbe() {
  if (m_state == nullptr) return;
  m_state->runProbe();
  const std::optional<Verdict>& v = m_state->probeVerdict();
  // Without a verdict each field takes its strictest value, so an earlier "deletable" cannot
  // remain on show.
  m_hasResult = v.has_value();
  m_deletable = v && v->deletable;
  m_risk = v ? Risk::of(v->risk) : Risk::Level::Dangerous;
  m_reason = v ? L10n::tMessage(QString::fromStdString(v->reason)) : QString();
  emit probeResultChanged();
}

void SafetyLabController::runSample(int index) {
  // Indexes 0 to 7 are valid; others are ignored before at(), which requires a valid index.
  if (m_state == nullptr || index < 0 || index >= static_cast<int>(std::size(kSamples))) return;
  m_state->setProbePath(samples().at(index).path);
  runProbe();
}
