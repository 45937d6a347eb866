// An empty sheet, for a sheet that is not built yet.
import QtQuick

Item {
    implicitWidth: 640
    implicitHeight: 480
}
