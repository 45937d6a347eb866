// A small line of recent values, its points laid out by the panel's model.
import QtQuick
import QtQuick.Shapes
import Vesk.App

Shape {
    id: spark
    required property MenuBarPanelModel model
    property list<real> values
    property color tint
    readonly property var points: spark.model.sparklinePoints(spark.values, spark.width, spark.height)
    height: 16
    visible: points.length >= 2
    ShapePath {
        strokeColor: spark.tint
        strokeWidth: 1.3
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        PathPolyline { path: spark.points }
    }
}
