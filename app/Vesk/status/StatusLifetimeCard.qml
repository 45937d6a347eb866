// The status page's lifetime counters: space freed, apps uninstalled,
// tasks run.
import QtQuick
import Vesk.Kit
import Vesk.App

GlassCard {
    id: card
    required property StatusPageModel vm
    readonly property color accent: Theme.tab("status").accent
    cornerRadius: 20
    padding: 20
    Row {
        id: lifetimeRow
        width: parent.width
        readonly property real cell: (width - 2) / 3
        Repeater {
            model: [
                { symbol: "externaldrive.fill", value: card.vm.cleanedText, label: L10n.t("累计释放空间"), tint: card.accent },
                { symbol: "cube.box", value: card.vm.uninstalledText, label: L10n.t("累计卸载应用"), tint: Theme.coralTint },
                { symbol: "bolt.fill", value: card.vm.optimizedText, label: L10n.t("累计优化任务"), tint: Theme.amberTint }
            ]
            Row {
                required property var modelData
                required property int index
                Rectangle { visible: index > 0; width: 1; height: 36; anchors.verticalCenter: parent.verticalCenter; color: Theme.panelBorder }
                Column {
                    width: lifetimeRow.cell - (index > 0 ? 1 : 0)
                    spacing: 4
                    VeskIcon { anchors.horizontalCenter: parent.horizontalCenter; name: modelData.symbol; color: modelData.tint; size: Theme.veskFootnote.pixelSize }
                    OdometerText { anchors.horizontalCenter: parent.horizontalCenter; text: modelData.value; font: Theme.systemFont(21, Font.DemiBold); width: implicitWidth }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.horizontalCenter: parent.horizontalCenter; text: modelData.label; font: Theme.veskCaption; color: Theme.textTertiary }
                }
            }
        }
    }
}
