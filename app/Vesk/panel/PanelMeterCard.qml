// A panel card of one figure, a badge beside it, a meter and a line of
// detail.
import QtQuick
import Vesk.Kit

PanelCard {
    id: meter
    property string title
    property string symbol
    property color tint
    property string value
    property real progress
    property string detail
    property string badge
    spacing: 2
    PanelTitleRow { symbol: meter.symbol; title: meter.title }
    // The badge shares the figure's line, where a short percentage leaves
    // room for it whole; only a figure too wide for both makes it elide,
    // and then it shows whole in a tool tip.
    Item {
        width: parent.width
        height: valueText.implicitHeight
        OdometerText {
            id: valueText
            anchors.verticalCenter: parent.verticalCenter
            text: meter.value; font: Theme.systemFont(17, Font.DemiBold); color: meter.tint
            width: Math.min(implicitWidth, parent.width)
        }
        Rectangle {
            id: badgeBox
            objectName: "pressureBadge"
            visible: meter.badge !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(badgeMetrics.advanceWidth + 10, parent.width - valueText.implicitWidth - 6)
            height: badgeText.implicitHeight + 3
            radius: height / 2
            color: Theme.white(0.08)
            TextMetrics { id: badgeMetrics; font: badgeText.font; text: meter.badge }
            Text {
                id: badgeText
                objectName: "pressureBadgeText"
                anchors.centerIn: parent
                width: parent.width - 8
                horizontalAlignment: Text.AlignHCenter
                text: meter.badge; font: Theme.systemFont(10); color: Theme.textTertiary
                elide: Text.ElideRight
            }
            HoverHandler { id: badgeHover }
            VeskToolTip {
                visible: badgeHover.hovered
                text: meter.badge
            }
        }
    }
    Item {
        objectName: "meterBar"
        width: parent.width
        height: 3
        Rectangle { anchors.fill: parent; radius: 1.5; color: Theme.white(0.08) }
        Rectangle {
            objectName: "meterFill"
            height: parent.height
            width: parent.width * Math.max(0, Math.min(1, meter.progress))
            radius: 1.5
            color: meter.tint
        }
    }
    Text {
        width: parent.width
        text: meter.detail; font: Theme.veskCaption; color: Theme.textTertiary; elide: Text.ElideRight
    }
}
