// The status page's disk tile: used space, a meter, free and total, read
// and write rates and what a clean could reclaim.
import QtQuick
import Vesk.Kit
import Vesk.App

MonitorTile {
    id: card
    required property StatusPageModel vm
    title: L10n.t("磁盘"); symbol: "internaldrive"; tint: Theme.diskTint
    Column {
        width: parent.width
        spacing: 7
        Item {
            width: parent.width; height: 30
            OdometerText { text: card.vm.diskUsedText; font: Theme.systemFont(25, Font.DemiBold); width: implicitWidth }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 4; text: L10n.t("已用"); font: Theme.veskCaption; color: Theme.textTertiary }
        }
        MeterBar { width: parent.width; progress: card.vm.diskFraction; tint: Theme.diskTint }
        Item {
            width: parent.width; height: freeText.implicitHeight
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: freeText; text: card.vm.diskFreeText; font: Theme.veskCaption; color: Theme.textTertiary }
            Text { Accessible.role: Accessible.StaticText; Accessible.name: text; anchors.right: parent.right; text: card.vm.diskTotalText; font: Theme.veskCaption; color: Theme.textTertiary }
        }
        Item {
            width: parent.width; height: readText.implicitHeight
            Row {
                spacing: 6
                VeskIcon { name: "arrow.down.circle"; size: 10; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; id: readText; text: card.vm.diskReadText; font: Theme.veskCaption; color: Theme.textTertiary }
            }
            Row {
                anchors.right: parent.right
                spacing: 6
                VeskIcon { name: "arrow.up.circle"; size: 10; color: Theme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: card.vm.diskWriteText; font: Theme.veskCaption; color: Theme.textTertiary }
            }
        }
        // The long reclaimable text shrinks a little, then takes a
        // second line rather than a size too small to read; it is
        // brighter than the other secondary texts, being smaller.
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text
            objectName: "diskFootnote"
            visible: text !== ""
            width: parent.width
            text: card.vm.diskFootnote; font: Theme.veskCaption; color: Theme.textSecondary
            readonly property bool fitsOneLine: footnoteMetrics.advanceWidth * 0.85 <= width
            fontSizeMode: fitsOneLine ? Text.HorizontalFit : Text.FixedSize
            minimumPointSize: Theme.veskCaption.pointSize * 0.85
            wrapMode: fitsOneLine ? Text.NoWrap : Text.Wrap
            elide: Text.ElideRight; maximumLineCount: 2
            TextMetrics { id: footnoteMetrics; font: Theme.veskCaption; text: card.vm.diskFootnote }
            HoverHandler { id: footnoteHover }
            VeskToolTip {
                visible: footnoteHover.hovered && parent.truncated
                text: parent.text
            }
        }
    }
}
