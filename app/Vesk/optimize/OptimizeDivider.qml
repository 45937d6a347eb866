// The thin rule between two figures of the optimize page's summary.
import QtQuick
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Rectangle {
    Layout.preferredWidth: 0.5
    Layout.preferredHeight: 36
    width: 0.5; height: 36
    color: Theme.panelBorder
}
