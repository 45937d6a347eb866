// A small gauge of the status page's header: label, percentage and a thin
// meter in the reading's tint.
import QtQuick
import Vesk.Kit
import Vesk.App

Column {
    property string label
    property real value
    property color tint
    spacing: 3
    Row {
        spacing: 5
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text; text: parent.parent.label; font: Theme.veskCaption; color: Theme.textTertiary }
        Text { Accessible.role: Accessible.StaticText; Accessible.name: text
            text: StatusGauges.percentText(parent.parent.value)
            font: Theme.weighted(Theme.veskCaption, Font.Medium)
            color: Theme.textSecondary
        }
    }
    MeterBar {
        width: 84; barHeight: 2.5
        progress: StatusGauges.percentFraction(parent.value)
        tint: Theme.alpha(parent.tint, 0.85 / 0.9)
    }
}
