// A smooth line over a filled area for a short history, x by position and y
// on a fixed axis from 0 to `yTop`. The curve is a Catmull-Rom spline through
// every point (PathCurve); no axes, grid or labels.
import QtQuick
import QtQuick.Shapes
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

    function pointX(i) { return pointCount > 1 ? i * width / (pointCount - 1) : 0 }
    function pointY(i) { return StatusGauges.chartY(values[i], yTop, height) }

    Component { id: curveComponent; PathCurve {} }

    // The pools grow to the longest history seen; elements beyond the
    // current one are not placed on the path.
    property var linePool: []
    property var areaPool: []

    function curves(pool, count) {
        while (pool.length < count)
            pool.push(curveComponent.createObject(root))
        const out = []
        for (let i = 1; i < count; ++i) {
            pool[i].x = pointX(i)
            pool[i].y = pointY(i)
            out.push(pool[i])
        }
        return out
    }

    property PathLine areaDown: PathLine {}
    property PathLine areaBack: PathLine {}

    function rebuild() {
        if (pointCount < 2 || width <= 0) {
            linePath.pathElements = []
            areaPath.pathElements = []
            return
        }
        linePath.startX = pointX(0); linePath.startY = pointY(0)
        areaPath.startX = pointX(0); areaPath.startY = pointY(0)
        linePath.pathElements = curves(linePool, pointCount)
        areaDown.x = pointX(pointCount - 1); areaDown.y = height
        areaBack.x = pointX(0); areaBack.y = height
        areaPath.pathElements = curves(areaPool, pointCount).concat([areaDown, areaBack])
    }

    onValuesChanged: rebuild()
    onYTopChanged: rebuild()
    onWidthChanged: rebuild()
    onHeightChanged: rebuild()
    Component.onCompleted: rebuild()

    Shape {
        z: root.areaFirst ? 0 : 1
        anchors.fill: parent
        visible: root.pointCount >= 2
        ShapePath {
            id: areaPath
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: 0; y2: root.height
                GradientStop { position: 0; color: root.fillTop }
                GradientStop { position: 1; color: root.fillBottom }
            }
        }
    }
    Shape {
        z: root.areaFirst ? 1 : 0
        anchors.fill: parent
        visible: root.pointCount >= 2
        ShapePath {
            id: linePath
            strokeWidth: 1.5
            strokeColor: Qt.rgba(root.lineColor.r, root.lineColor.g, root.lineColor.b, root.lineOpacity)
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
        }
    }
}
