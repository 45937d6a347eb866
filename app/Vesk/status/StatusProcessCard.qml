// The status page's process card: the top processes with a sort toggle
// between CPU and memory.
import QtQuick
import Vesk.Kit
import Vesk.App

GlassCard {
    id: card
    required property StatusPageModel vm
    cornerRadius: 20
    padding: 0
    Column {
        width: parent.width
        Item {
            width: parent.width; height: 50
            SectionLabel {
                x: 14; y: 14
                width: parent.width - 28 - sortToggle.width - 12
                title: L10n.t("进程"); accessory: L10n.t("前 12 项 · 2 秒刷新")
            }
            Rectangle {
                id: sortToggle
                objectName: "sortToggle"
                anchors.right: parent.right; anchors.rightMargin: 14; y: 12
                width: sortRow.implicitWidth + 4; height: sortRow.implicitHeight + 4
                radius: height / 2
                color: Theme.white(0.05)
                Row {
                    id: sortRow
                    x: 2; y: 2
                    spacing: 2
                    Repeater {
                        model: [{ key: StatusPageModel.Cpu, name: "cpu", label: "CPU" },
                                { key: StatusPageModel.Memory, name: "memory", label: L10n.t("内存") }]
                        Rectangle {
                            required property var modelData
                            readonly property bool current: card.vm.procSort === modelData.key
                            objectName: "sort_" + modelData.name
                            width: sortText.implicitWidth + 18; height: sortText.implicitHeight + 8
                            radius: height / 2
                            color: current ? Theme.white(0.14) : "transparent"
                            Behavior on color { ColorAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
                            Text {
                                id: sortText
                                anchors.centerIn: parent
                                text: parent.modelData.label
                                font: Theme.weighted(Theme.veskCaption, parent.current ? Font.DemiBold : Font.Normal)
                                color: parent.current ? "white" : Theme.textTertiary
                            }
                            Pressable {
                                name: parent.modelData.label
                                role: Accessible.RadioButton
                                checked: parent.current
                                radius: parent.radius
                                onActivated: card.vm.procSort = parent.modelData.key
                            }
                        }
                    }
                }
            }
        }
        // Centred in the row: Latin and CJK labels have different
        // line heights and would otherwise sit at different heights.
        Row {
            x: 14
            width: parent.width - 28
            height: 20
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: 52; height: parent.height; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignRight; text: "PID"; font: Theme.weighted(Theme.veskCaption, Font.Medium); color: Theme.textTertiary }
            Item { width: 12; height: 1 }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: parent.width - 52 - 12 - 12 - 80 - 72; height: parent.height; verticalAlignment: Text.AlignVCenter; text: L10n.t("进程"); font: Theme.weighted(Theme.veskCaption, Font.Medium); color: Theme.textTertiary }
            Item { width: 12; height: 1 }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: 80; height: parent.height; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignRight; text: L10n.t("内存"); font: Theme.weighted(Theme.veskCaption, Font.Medium); color: Theme.textTertiary }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; width: 72; height: parent.height; verticalAlignment: Text.AlignVCenter; horizontalAlignment: Text.AlignRight; text: "CPU"; font: Theme.weighted(Theme.veskCaption, Font.Medium); color: Theme.textTertiary }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.panelBorder }
        Column {
            objectName: "processRows"
            Accessible.role: Accessible.List
            Accessible.name: L10n.t("进程")
            x: 14
            width: parent.width - 28
            bottomPadding: 6
            Repeater {
                model: card.vm.processRows
                Row {
                    id: processRow
                    required property int pid
                    required property string name
                    required property string memText
                    required property string cpuText
                    required property bool cpuHot
                    objectName: "processRow"
                    // One row a reader hears whole.
                    Accessible.role: Accessible.ListItem
                    Accessible.name: [processRow.name, "PID " + processRow.pid, L10n.fill(L10n.t("内存 %@"), [processRow.memText]),
                                      "CPU " + processRow.cpuText].join(L10n.t("，"))
                    width: parent.width
                    height: 26
                    readonly property bool byMemory: card.vm.procSort === StatusPageModel.Memory
                    Text { width: 52; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight; text: processRow.pid; font: Theme.veskFootnote; color: Theme.textTertiary }
                    Item { width: 12; height: 1 }
                    Text { width: parent.width - 52 - 12 - 12 - 80 - 72; anchors.verticalCenter: parent.verticalCenter; text: processRow.name; elide: Text.ElideMiddle; font: Theme.veskCallout; color: "white" }
                    Item { width: 12; height: 1 }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                        objectName: "memCell"
                        width: 80; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight
                        text: processRow.memText; font: Theme.veskFootnote
                        color: processRow.byMemory ? "white" : Theme.textSecondary
                    }
                    Text { Accessible.role: Accessible.StaticText; Accessible.name: text
                        objectName: "cpuCell"
                        width: 72; anchors.verticalCenter: parent.verticalCenter; horizontalAlignment: Text.AlignRight
                        text: processRow.cpuText; font: Theme.veskFootnote
                        color: processRow.cpuHot ? Theme.veskCautionText : (processRow.byMemory ? Theme.textSecondary : "white")
                    }
                }
            }
        }
    }
}
