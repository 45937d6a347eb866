// The status page's cooling and graphics tile: the fan (or why it does not
// read, with the button that reads it), a meter, the GPU and thermal state.
import QtQuick
import Vesk.Kit
import Vesk.App

MonitorTile {
    id: card
    required property StatusPageModel vm
    readonly property color accent: Theme.tab("status").accent
    title: L10n.t("散热 · 图形"); symbol: "fanblades.fill"; tint: Theme.thermalTint
    Item {
        anchors.fill: parent
        Column {
            width: parent.width
            spacing: 7
            Item {
                width: parent.width
                height: Math.max(30, unreadable.visible ? unreadable.height : 0)
                Row {
                    visible: card.vm.fanShown
                    spacing: 3
                    OdometerText { text: card.vm.fanSpeedText; font: Theme.systemFont(25, Font.DemiBold); width: implicitWidth }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.bottom: parent.bottom; anchors.bottomMargin: 4; text: "RPM"; font: Theme.veskCaption; color: Theme.textTertiary }
                }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                    visible: card.vm.noFan
                    text: L10n.t("无风扇"); font: Theme.systemFont(21, Font.DemiBold); color: Theme.textTertiary
                }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                    objectName: "noFanSensor"
                    visible: card.vm.noFanSensor
                    text: L10n.t("无风扇传感器"); font: Theme.systemFont(21, Font.DemiBold); color: Theme.textTertiary
                }
                Column {
                    id: unreadable
                    visible: !card.vm.fanShown && !card.vm.noFan && !card.vm.noFanSensor
                    spacing: 2
                    Text { text: L10n.t("不可读"); font: Theme.systemFont(21, Font.DemiBold); color: Theme.textTertiary }
                    Text {
                        id: fanButton
                        objectName: "fanButton"
                        text: card.vm.fanButtonText
                        font: Theme.veskCaption
                        color: card.accent
                        opacity: card.vm.fanButtonEnabled ? 1 : 0.5
                        Pressable {
                            id: fanArea
                            enabled: card.vm.fanButtonEnabled
                            name: parent.text
                            radius: 4
                            onActivated: card.vm.readFan()
                        }
                        VeskToolTip {
                            visible: fanArea.hovered || fanArea.activeFocus
                            text: card.vm.fanTooltip
                        }
                    }
                }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                    anchors.right: parent.right; anchors.top: parent.top; anchors.topMargin: 10
                    text: card.vm.fanRightText; font: Theme.veskCaption; color: Theme.textTertiary
                }
            }
            MeterBar { width: parent.width; progress: card.vm.fanMeter; tint: Theme.thermalTint }
        }
        Item {
            anchors.bottom: parent.bottom
            width: parent.width; height: gpuText.implicitHeight
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: gpuText; text: card.vm.gpuText; font: Theme.veskCaption; color: Theme.textTertiary }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: card.vm.thermalStateText; font: Theme.veskCaption; color: Theme.textTertiary }
        }
    }
}
