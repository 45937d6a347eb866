import QtQuick
import Vesk.Kit

// What makes a drawn control an action: put it inside the control's shape
// (it fills it). It is a stop of the Tab chain with the focus ring, acts on a
// click, Space, Return and Enter and on the accessibility press action, and
// tells whether the pointer is over it.
//
//   Rectangle { radius: 8; Pressable { name: L10n.t("全选"); radius: 8; onActivated: pick() } }
Item {
    id: control
    signal activated()
    // The accessible name; the visible label when there is one.
    property string name
    property real radius: 0
    property int role: Accessible.Button
    property bool checked: false
    readonly property bool hovered: hover.hovered
    readonly property bool pressed: tap.pressed
    // The tap handler, for a control that tunes how it takes a tap.
    property alias tap: tap

    anchors.fill: parent
    activeFocusOnTab: enabled
    Accessible.role: role
    Accessible.name: name
    Accessible.checkable: role === Accessible.CheckBox || role === Accessible.RadioButton
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onPressAction: control.activated()
    Accessible.onToggleAction: control.activated()

    Keys.onPressed: (event) => {
        if (event.isAutoRepeat) return
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            control.activated()
        }
    }

    TapHandler { id: tap; onTapped: control.activated() }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    FocusRing { radius: control.radius }
}
