// A panel card of one figure in its tint, with a line of detail under it.
import QtQuick
import Vesk.Kit

PanelCard {
    id: metric
    property string title
    property string symbol
    property color tint
    property string value
    property string detail
    spacing: 1
    PanelTitleRow { symbol: metric.symbol; title: metric.title }
    OdometerText {
        text: metric.value; font: Theme.systemFont(17, Font.DemiBold); color: metric.tint
        width: Math.min(implicitWidth, metric.width - 2 * metric.padding)
    }
    Text {
        width: metric.width - 2 * metric.padding
        text: metric.detail; font: Theme.veskCaption; color: Theme.textTertiary
        elide: Text.ElideRight; fontSizeMode: Text.HorizontalFit
        minimumPointSize: Theme.veskCaption.pointSize * 0.82
    }
}
