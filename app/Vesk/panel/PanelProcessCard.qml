// The panel's card of the processes using the most: name, memory, CPU.
import QtQuick
import Vesk.Kit
import Vesk.App

PanelCard {
    id: processCard
    required property MenuBarPanelModel vm
    spacing: 1
    Item {
        width: parent.width
        height: procTitle.implicitHeight
        Text { id: procTitle; text: L10n.t("高占用进程"); font: Theme.veskCaption; color: Theme.textTertiary }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.t("内存 / %CPU"); font: Theme.systemFont(10); color: Theme.textTertiary
        }
    }
    // One delegate per row for as long as the count holds: a new
    // list of rows refills the texts instead of building the
    // rows again every two seconds.
    Repeater {
        objectName: "processRows"
        model: processCard.vm.topProcesses.length
        Item {
            required property int index
            readonly property var modelData: processCard.vm.topProcesses[index] ?? ({ name: "", memText: "", cpuText: "" })
            width: parent.width
            height: procName.implicitHeight
            Text {
                id: procName
                width: parent.width - procMem.implicitWidth - 52 - 10
                text: modelData.name; font: Theme.veskCaption; color: "white"; elide: Text.ElideMiddle
            }
            Text {
                id: procMem
                anchors.right: procCpu.left
                anchors.rightMargin: 6
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.memText; font: Theme.veskCaption; color: Theme.textSecondary
            }
            Text {
                id: procCpu
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 52
                horizontalAlignment: Text.AlignRight
                text: modelData.cpuText; font: Theme.veskCaption; color: Theme.textTertiary
            }
        }
    }
}
