// One settings row on a card: title and detail (already localised) at the
// leading edge, the row's control at the trailing edge. The detail wraps
// rather than being cut off.
import QtQuick
import QtQuick.Layouts
import Vesk.Kit

Item {
    id: row
    property string title
    property string detail
    // Lines kept for the detail whatever it holds, so a row whose detail
    // changes (a recording in progress) keeps its height.
    property int detailLines: 0
    // A status line under the detail (a warning, say), in its own colour;
    // it wraps there instead of crowding the trailing control.
    property string note
    property color noteColor: "white"
    property string noteName: "rowNote"
    default property alias trailing: trailingHolder.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: layout.implicitHeight + 24

    SettingsCard { anchors.fill: parent }
    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text {
                objectName: "rowTitle"
                text: row.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: "white"
                Layout.fillWidth: true
            }
            Text {
                objectName: "rowDetail"
                text: row.detail
                font.pixelSize: 12
                color: Theme.textTertiary
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                Layout.minimumHeight: row.detailLines * detailMetrics.height
                FontMetrics { id: detailMetrics; font.pixelSize: 12 }
            }
            Text {
                objectName: row.noteName
                visible: row.note.length > 0
                text: row.note
                font.pixelSize: 12
                color: row.noteColor
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }
        Item { Layout.minimumWidth: 8 }
        Item {
            id: trailingHolder
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
            Layout.alignment: Qt.AlignVCenter
        }
    }
}
