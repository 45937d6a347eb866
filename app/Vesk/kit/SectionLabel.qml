import QtQuick

Text {
    id: root
    required property string title
    text: root.title
}
