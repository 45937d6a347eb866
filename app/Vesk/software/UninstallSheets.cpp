// The uninstall sub-tab's two sheets: the leftover cards shown before an
// uninstall and the result rows after it (UninstallController's members).
#include "software/UninstallController.h"

#include <algorithm>
#include <map>
#include <utility>

#include "kit/TextFormat.h"
#include "kit/Theme.h"
#include "services/EngineRecords.h"
#include "software/BrowserProfiles.h"
#include "software/SoftwareState.h"
#include "software/SoftwareTexts.h"

namespace {

// Cuts after the last slash, so "/tmp/a.log" gives "a.log". A path without a slash comes back
// whole, and one ending in a slash gives an empty string.
QString lastComponent(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.mid(slash + 1);
}

// Kinds without a case of their own fall to the person icon.
QString kindIcon(BrowserProfiles::Kind k) {
  switch (k) {
    case BrowserProfiles::Kind::cache: return QStringLiteral("trash");
    case BrowserProfiles::Kind::sensitive: return QStringLiteral("exclamationmark.shield");
    default: return QStringLiteral("person.crop.circle");
  }
}

}  // namespace

// Builds the cards as plain values from the current state: one for each scanned bundle id, and
// none without a state. showResidues() turns them into lists for the views.
QList<ResidueCard> UninstallController::residueCards() const {
  QList<ResidueCard> cards;
  if (!m_state) return cards;
  // Sorting by bundle id keeps the card order the same from one call to the next, whatever order
  // the keys come in.
  QStringList ids = m_state->appScanResults().keys();
  std::sort(ids.begin(), ids.end());
  for (const QString& id : ids) {
    // The id comes from the keys of these same results, so the lookup is dereferenced without an
    // end check.
    const Plan& plan = *m_state->appScanResults().constFind(id);
    ResidueCard card;
    card.bundleId = id;
    // The id stands in as the name when no installed application matches; such a card also gets no
    // program note.
    card.name = id;
    for (const InstalledApp& app : m_state->installedApps()) {
      if (app.bundleId == id) {
        card.name = app.name;
        card.browser = BrowserProfiles::isBrowser(app.bundleId, app.name, app.path);
        card.programNote = Uninstaller::programNote(app);
        break;
      }
    }
    // The total covers the whole plan, while only its first eight items become rows. With 12 items
    // the card lists 8, yet its headline counts 12 and sums the bytes of all 12.
    quint64 total = 0;
    for (const ScanItem& item : plan.items) total += item.bytes;
    for (size_t i = 0; i < plan.items.size() && i < 8; ++i) {
      const ScanItem& item = plan.items[i];
      card.items.push_back({lastComponent(QString::fromStdString(item.path)), SoftwareTexts::sizeText(item.bytes),
                            RizovaRizer::scanItemSymbol(QString::fromStdString(item.kind)), Risk::of(item.risk)});
    }
    if (card.browser) {
      // Count and bytes per kind. A kind's first item starts from zero, so two cache items of 100
      // and 50 bytes end as (2, 150).
      std::map<BrowserProfiles::Kind, std::pair<int, quint64>> groups;
      for (const ScanItem& item : plan.items) {
        auto& g = groups[BrowserProfiles::classify(QString::fromStdString(item.path), true)];
        g.first += 1;
        g.second += item.bytes;
      }
      // The order of allKinds decides the order on the card, and a kind with no items gets no
      // line.
      for (BrowserProfiles::Kind k : BrowserProfiles::allKinds) {
        auto g = groups.find(k);
        if (g == groups.end()) continue;
        ResidueKind kind;
        kind.kind = BrowserProfiles::rawValue(k);
        kind.title = BrowserProfiles::label(k);
        kind.icon = kindIcon(k);
        kind.caution = k != BrowserProfiles::Kind::cache;
        kind.line = kit::fillFormat(L10n::t(QStringLiteral("%@ · %d 项 · %@")),
                                    {kind.title, g->second.first, SoftwareTexts::sizeText(g->second.second)});
        kind.explanation = BrowserProfiles::explanation(k);
        // Mirrors what performUninstall() does with a browser's items: a selectable kind follows
        // the user's choice (Switch), cache goes either way (None), and the rest is preserved
        // (Keep).
        kind.trailing = BrowserProfiles::isUserSelectable(k) ? KindTrailing::Switch
                        : k == BrowserProfiles::Kind::cache  ? KindTrailing::None
                                                             : KindTrailing::Keep;
        card.kinds.push_back(kind);
      }
    }
    card.headline = kit::fillFormat(L10n::t(QStringLiteral("命中 %d 项 · %@")),
                                    {int(plan.items.size()), SoftwareTexts::sizeText(total)});
    // Only the first skipped entry is shown; the check comes first because front() needs a
    // non-empty list.
    card.skipped = plan.skipped.empty() ? QString() : QString::fromStdString(plan.skipped.front());
    card.deletePersonal = m_state->browserDeletePersonal().contains(id);
    cards.push_back(card);
  }
  return cards;
}

// Rebuilds every list from scratch. deleteLater() defers the old lists' deletion to the event
// loop, so m_residues has already dropped its pointers to them by then.
void UninstallController::showResidues() {
  const QList<ResidueCard> cards = residueCards();
  // The lists shown until now go once the views have let them go.
  for (QObject* list : std::exchange(m_cardLists, {})) list->deleteLater();
  QList<QObject*> items;
  QList<QObject*> kinds;
  for (const ResidueCard& card : cards) {
    auto* itemRows = new SoftwareRows({{ItemNameRole, "name"}, {ItemSizeTextRole, "sizeText"},
                                       {ItemSymbolRole, "symbol"}, {ItemRiskRole, "risk"}},
                                      this);
    // The row callback captures this copy by value because it is called after the loop's card is
    // gone.
    const QList<ResidueItem> cardItems = card.items;
    itemRows->show(int(cardItems.size()), [cardItems](int row, int role) -> QVariant {
      const ResidueItem& i = cardItems.at(row);
      switch (role) {
        case ItemNameRole: return i.name;
        case ItemSizeTextRole: return i.sizeText;
        case ItemSymbolRole: return i.symbol;
        case ItemRiskRole: return static_cast<int>(i.risk);
        default: return {};
      }
    });
    auto* kindRows = new SoftwareRows({{KindKindRole, "kind"}, {KindTitleRole, "title"}, {KindIconRole, "icon"},
                                       {KindCautionRole, "caution"}, {KindLineRole, "line"},
                                       {KindExplanationRole, "explanation"}, {KindTrailingRole, "trailing"}},
                                      this);
    const QList<ResidueKind> cardKinds = card.kinds;
    kindRows->show(int(cardKinds.size()), [cardKinds](int row, int role) -> QVariant {
      const ResidueKind& k = cardKinds.at(row);
      switch (role) {
        case KindKindRole: return k.kind;
        case KindTitleRole: return k.title;
        case KindIconRole: return k.icon;
        case KindCautionRole: return k.caution;
        case KindLineRole: return k.line;
        case KindExplanationRole: return k.explanation;
        case KindTrailingRole: return static_cast<int>(k.trailing);
        default: return {};
      }
    });
    // Both lists grow once per card, so index n in items and kinds belongs to card n.
    items.push_back(itemRows);
    kinds.push_back(kindRows);
    // Remembered so the next call can retire them; the controller is also their parent and deletes
    // any left when it goes.
    m_cardLists << itemRows << kindRows;
  }
  m_residues->show(int(cards.size()), [cards, items, kinds](int row, int role) -> QVariant {
    const ResidueCard& c = cards.at(row);
    switch (role) {
      case CardBundleIdRole: return c.bundleId;
      case CardNameRole: return c.name;
      case CardHeadlineRole: return c.headline;
      case CardSkippedRole: return c.skipped;
      case CardProgramNoteRole: return c.programNote;
      case CardBrowserRole: return c.browser;
      case CardDeletePersonalRole: return c.deletePersonal;
      case CardItemsRole: return QVariant::fromValue(items.at(row));
      case CardKindsRole: return QVariant::fromValue(kinds.at(row));
      default: return {};
    }
  });
}

// Failed uninstalls count too: any recorded outcome shows the sheet.
bool UninstallController::resultShown() const { return m_state && !m_state->uninstallOutcomes().isEmpty(); }

// Without a state the list is set to zero rows, which clears earlier results.
void UninstallController::showResults() {
  const QList<UninstallOutcome> outcomes = m_state ? m_state->uninstallOutcomes() : QList<UninstallOutcome>{};
  m_results->show(int(outcomes.size()), [outcomes](int row, int role) -> QVariant {
    const UninstallOutcome& o = outcomes.at(row);
    switch (role) {
      case ResultIdRole: return o.id.toString();
      case ResultAppNameRole: return o.appName;
      case ResultSuccessRole: return o.succeeded();
      case ResultMessageRole: return o.outcome.message;
      // Application and leftovers together: 300 and 20 bytes show as the text for 320. A failed
      // row has no size.
      case ResultSizeTextRole: return o.succeeded() ? SoftwareTexts::sizeText(o.appBytes + o.residueBytes) : QString();
      default: return {};
    }
  });
}
