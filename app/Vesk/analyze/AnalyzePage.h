// AnalyzePage: the analyze page's own state, made with each page in QML
// (so leaving the tab resets it): the sub-view, the fold of small items, the
// hovered tile, the file waiting for the Trash confirmation, the error to
// show, the cleanable sheet; and the page's texts and lists derived from
// AppState.analyze, recomputed whenever the tree, the pending count, the
// volume figures or the clean results change.
// Main thread only.
#ifndef VESK_APP_ANALYZE_ANALYZEPAGE_H_
#define VESK_APP_ANALYZE_ANALYZEPAGE_H_

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

#include "services/DiskNode.h"
#include "analyze/AnalyzeModels.h"
#include "analyze/AnalyzeState.h"

class AnalyzePage : public QObject {
  Q_OBJECT
  QML_ELEMENT

  Q_PROPERTY(AnalyzeState* state READ state WRITE setState NOTIFY stateChanged)
  // "directory" or "largest".
  Q_PROPERTY(AnalyzeState::AnalyzeSubTab subTab READ subTab WRITE setSubTab NOTIFY subTabChanged)
  Q_PROPERTY(bool showSmallItems READ showSmallItems NOTIFY changed)
  Q_PROPERTY(QString hoveredPath READ hoveredPath WRITE setHoveredPath NOTIFY hoveredPathChanged)
  Q_PROPERTY(bool showCleanable READ showCleanable NOTIFY changed)
  Q_PROPERTY(bool hasTrashTarget READ hasTrashTarget NOTIFY changed)
  Q_PROPERTY(QString trashTargetName READ trashTargetName NOTIFY changed)
  Q_PROPERTY(QString trashError READ trashError NOTIFY changed)
  Q_PROPERTY(bool hasTrashError READ hasTrashError NOTIFY changed)

  Q_PROPERTY(int cleanableCount READ cleanableCount NOTIFY changed)
  Q_PROPERTY(QString cleanableFolder READ cleanableFolder NOTIFY changed)
  // The folder of the open sheet, fixed when it opened.
  Q_PROPERTY(QString sheetFolder READ sheetFolder NOTIFY changed)
  Q_PROPERTY(QString cleanableSummary READ cleanableSummary NOTIFY changed)
  Q_PROPERTY(bool fullDiskAccess READ fullDiskAccess NOTIFY changed)
  Q_PROPERTY(bool atRoot READ atRoot NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString sizeLabel READ sizeLabel NOTIFY changed)
  Q_PROPERTY(QString usageLine READ usageLine NOTIFY changed)
  Q_PROPERTY(QString pathLine READ pathLine NOTIFY changed)
  // "Empty folder" when the folder on screen holds nothing the analyzer
  // lists; else "".
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(int hiddenCount READ hiddenCount NOTIFY changed)
  Q_PROPERTY(QString toggleText READ toggleText NOTIFY changed)
  Q_PROPERTY(QString largestAccessory READ largestAccessory NOTIFY changed)
  Q_PROPERTY(DirectoryRowsModel* rows READ rows CONSTANT)
  Q_PROPERTY(LargestFilesModel* largest READ largest CONSTANT)
  Q_PROPERTY(CleanableItemsModel* cleanable READ cleanable CONSTANT)
  // How many analyses this page started (tests count them).
  Q_PROPERTY(int analysesStarted READ analysesStarted NOTIFY changed)

 public:
  explicit AnalyzePage(QObject* parent = nullptr);

  AnalyzeState* state() const { return m_state; }
  void setState(AnalyzeState* state);
  AnalyzeState::AnalyzeSubTab subTab() const { return m_subTab; }
  void setSubTab(AnalyzeState::AnalyzeSubTab tab);
  bool showSmallItems() const { return m_showSmallItems; }
  QString hoveredPath() const { return m_hoveredPath; }
  void setHoveredPath(const QString& path);
  bool showCleanable() const { return m_showCleanable; }
  bool hasTrashTarget() const { return m_trashTarget.has_value(); }
  QString trashTargetName() const { return m_trashTarget ? m_trashTarget->name : QString(); }
  QString trashError() const { return m_trashError.value_or(QString()); }
  bool hasTrashError() const { return m_trashError.has_value(); }

  int cleanableCount() const;
  QString cleanableFolder() const;
  QString sheetFolder() const { return m_sheetFolder; }
  QString cleanableSummary() const;
  bool fullDiskAccess() const;
  bool atRoot() const;
  QString title() const;
  QString sizeLabel() const;
  QString usageLine() const;
  QString pathLine() const;
  QString emptyText() const;
  int hiddenCount() const { return m_hiddenCount; }
  QString toggleText() const;
  QString largestAccessory() const;
  DirectoryRowsModel* rows() const { return m_rows; }
  LargestFilesModel* largest() const { return m_largest; }
  CleanableItemsModel* cleanable() const { return m_cleanable; }

  // The page came on screen: the first analysis when there is no tree.
  Q_INVOKABLE void appear();
  // The header came on screen: the clean scan, when there are no clean
  // results and none runs, so that the cleanable count can be shown.
  Q_INVOKABLE void warmUp();
  // Empties both trees and analyses again; `finished` (a function) is
  // called when the analysis is over.
  Q_INVOKABLE void reanalyze(const QJSValue& finished = QJSValue());
  Q_INVOKABLE void drillInto(const QString& path);
  Q_INVOKABLE void drillUp();
  Q_INVOKABLE void toggleSmallItems();
  Q_INVOKABLE void refreshFolder();
  // A directory row's move to the Trash: no confirmation; a refusal or a
  // failure shows in the error alert. Rows are named by their key.
  Q_INVOKABLE void trashRow(const QString& key);
  // A largest-files row asks to move its file: the confirmation opens.
  Q_INVOKABLE void askTrash(const QString& key);
  Q_INVOKABLE void confirmTrash();
  Q_INVOKABLE void cancelTrash();
  Q_INVOKABLE void dismissError();
  Q_INVOKABLE void openCleanable();
  Q_INVOKABLE void closeCleanable();
  // Focuses the clean page on the sheet's folder, selects the clean tab and
  // closes the sheet.
  Q_INVOKABLE void goToClean();
  // Shows the item in the file manager, as the clean page does.
  Q_INVOKABLE static void reveal(const QString& key);

  int analysesStarted() const { return m_analysesStarted; }

 signals:
  void stateChanged();
  void subTabChanged();
  void hoveredPathChanged();
  // Any derived value or page flag changed.
  void changed();

 private:
  void rebuild();
  void showError(const QString& message);

  QPointer<AnalyzeState> m_state;
  AnalyzeState::AnalyzeSubTab m_subTab = AnalyzeState::AnalyzeSubTab::Directory;
  bool m_showSmallItems = false;
  QString m_hoveredPath;
  bool m_showCleanable = false;
  QString m_sheetFolder;
  std::optional<DiskNode> m_trashTarget;
  std::optional<QString> m_trashError;
  std::optional<std::string> m_shownPath;  // the current folder the fold belongs to
  int m_hiddenCount = 0;
  int m_analysesStarted = 0;
  DirectoryRowsModel* m_rows;
  LargestFilesModel* m_largest;
  CleanableItemsModel* m_cleanable;
};

#endif  // VESK_APP_ANALYZE_ANALYZEPAGE_H_
