// The panel's fan card: the share of the fan's range, its figure, a note
// and the mode chips (shown only where a fan sensor reads).
import QtQuick
import Vesk.Kit
import Vesk.App

PanelCard {
    id: fanCard
    required property MenuBarPanelModel vm
    spacing: 4
    Item {
        width: parent.width
        height: fanTitle.height
        PanelTitleRow { id: fanTitle; symbol: "fan"; title: L10n.t("风扇") }
        Text {
            objectName: "fanShare"
            visible: fanCard.vm.fanShareText !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: fanCard.vm.fanShareText; font: Theme.systemFont(10); color: Theme.textTertiary
        }
    }
    Text {
        objectName: "fanFigure"
        width: parent.width
        text: fanCard.vm.fanFigure; font: Theme.systemFont(16, Font.DemiBold)
        color: fanCard.vm.fanFigureDim ? Theme.textSecondary : "white"; elide: Text.ElideRight
    }
    Text {
        id: fanNote
        objectName: "fanNote"
        width: parent.width
        text: fanCard.vm.fanNote; font: Theme.veskCaption; color: Theme.textTertiary
        // Half a card is narrow: a note that fits once shrunk a
        // little stays on its one line, as the status page's disk
        // footnote does; a longer one (English) takes a second line.
        readonly property bool fitsOneLine: noteMetrics.advanceWidth * 0.82 <= width
        fontSizeMode: fitsOneLine ? Text.HorizontalFit : Text.FixedSize
        minimumPointSize: Theme.veskCaption.pointSize * 0.82
        wrapMode: fitsOneLine ? Text.NoWrap : Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        TextMetrics { id: noteMetrics; font: fanNote.font; text: fanNote.text }
    }
    Row {
        objectName: "fanModeChips"
        visible: !fanCard.vm.noFanSensor
        width: parent.width
        spacing: 4
        PanelFanModeChip { width: (parent.width - 8) / 3; title: L10n.t("自动"); selected: fanCard.vm.fanAutomatic }
        PanelFanModeChip { width: (parent.width - 8) / 3; title: L10n.t("降温"); selected: false }
        PanelFanModeChip { width: (parent.width - 8) / 3; title: L10n.t("强冷"); selected: false }
    }
}
