// A smooth line over a filled area for a short history, x by position and y
// on a fixed axis from 0 to `yTop`. The curve is a Catmull-Rom spline through
// every point; no axes, grid or labels. Drawn when a new sample arrives and
// copied on every other frame (HistoryPlot).
import QtQuick
import Vesk.App

Item {
    id: root
    property var values: []
    property real yTop: 100
    property color lineColor: "white"
    property real lineOpacity: 0.9
    property color fillTop: "transparent"
    property color fillBottom: "transparent"
    // Drawn first: true puts the area under the line, false the line first.
    property bool areaFirst: false

    readonly property int pointCount: values.length

    HistoryPlot {
        objectName: "historyPlot"
        // The line's half width reaches past the plot at its edges.
        readonly property real margin: 2
        x: -margin; y: -margin
        width: root.width + 2 * margin
        height: root.height + 2 * margin
        room: margin
        visible: root.pointCount >= 2
        values: root.values
        yTop: root.yTop
        lineColor: Theme.alpha(root.lineColor, root.lineOpacity)
        fillTop: root.fillTop
        fillBottom: root.fillBottom
        areaFirst: root.areaFirst
    }
}
