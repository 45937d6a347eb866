// The optimize page's summary card: the catalogue's task count, how many
// run by themselves, how many need the administrator, and how many are done.
import QtQuick
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Rectangle {
    id: summary
    readonly property var tasks: AppState.optimize
    implicitHeight: figures.implicitHeight + 36
    radius: 20
    color: Theme.panel
    border.width: 0.5
    border.color: Theme.panelBorder
    RowLayout {
        id: figures
        anchors.fill: parent
        anchors.margins: 18
        OptimizeFigure { objectName: "figureTasks"; icon: "checklist"; tint: Theme.tab("optimize").accent; value: summary.tasks.taskCount; label: L10n.t("维护任务") }
        OptimizeDivider {}
        OptimizeFigure { objectName: "figureRunnable"; icon: "hammer"; tint: Theme.veskSage; value: summary.tasks.runnableCount; label: L10n.t("可自动执行") }
        OptimizeDivider {}
        OptimizeFigure { objectName: "figureRoot"; icon: "lock.fill"; tint: Theme.veskCaution; value: summary.tasks.rootCount; label: L10n.t("需要管理员权限") }
        OptimizeDivider {}
        OptimizeFigure { objectName: "figureDone"; icon: "checkmark.seal"; tint: Theme.textSecondary; value: summary.tasks.successCount; label: L10n.t("本次已完成") }
    }
}
