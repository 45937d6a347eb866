import QtQuick
import QtQuick.Layouts
import Vesk.Kit

// The app's segmented picker: a faint capsule track, and a translucent capsule
// under the chosen segment that slides to a newly clicked one.
//
//   SegmentedScope {
//       options: ["all", "user", "system"]
//       title: (o) => L10n.t(names[o])
//       selection: page.scope
//       onSelectionChanged: page.scope = selection
//   }
//
// `selection` belongs to the caller: a click assigns the clicked option (also
// when it is already chosen); a selection that is not among `options` marks no
// segment. Options are compared with ===, and each occurs once.
Item {
    id: root
    property var options: []
    property var title: (option) => String(option)
    property var selection
    signal activated(var option)

    readonly property int selectedIndex: indexOf(selection)
    function indexOf(value) {
        for (let i = 0; i < options.length; ++i)
            if (options[i] === value) return i
        return -1
    }
    function select(option) {
        // Slide only from a segment that is already marked; a capsule that
        // appears under a first selection appears in place.
        slide.enabled = root.selectedIndex >= 0
        root.selection = option
        root.activated(option)
        slide.enabled = false
    }

    // One stop of the Tab chain, on the chosen segment (the first while none
    // is): the arrow keys move the choice and the focus with it, so a reader
    // announces the tab now chosen.
    Accessible.role: Accessible.PageTabList
    function step(by) {
        const n = options.length
        if (n === 0) return
        const from = selectedIndex < 0 ? (by > 0 ? -1 : 0) : selectedIndex
        const next = (from + by + n) % n
        const chosen = segments.itemAt(next)
        if (chosen) chosen.forceActiveFocus(Qt.TabFocusReason)
        select(options[next])
    }

    Layout.fillWidth: true
    // Equal shares of the row: each segment needs the widest label's width.
    implicitWidth: {
        let widest = 0
        for (let i = 0; i < options.length; ++i)
            widest = Math.max(widest, bold.advanceWidth(title(options[i])))
        return options.length * widest + Math.max(0, options.length - 1) * 2 + 6
    }
    implicitHeight: options.length > 0 ? Math.ceil(bold.height) + 12 + 6 : 6

    FontMetrics { id: bold; font: Theme.weighted(Theme.veskCallout, Font.DemiBold) }

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.07)
    }

    // The capsule under the chosen segment; clicks move it, outside changes jump.
    Item {
        id: indicator
        objectName: "indicator"
        readonly property Item target: segments.count > 0 && root.selectedIndex >= 0
                                       ? segments.itemAt(root.selectedIndex) : null
        visible: target !== null
        x: target ? row.x + target.x : 0
        y: row.y
        width: target ? target.width : 0
        height: row.height
        Behavior on x { id: slide; enabled: false; NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
        GlassCardShadow {
            anchors.fill: parent
            radius: height / 2
            blur: 3; offsetY: 1
            color: Qt.rgba(0, 0, 0, 0.1)
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.16)
        }
    }

    Row {
        id: row
        x: 3; y: 3
        width: Math.max(0, root.width - 6)
        height: Math.max(0, root.height - 6)
        spacing: 2
        Repeater {
            id: segments
            model: root.options
            delegate: Item {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: root.selectedIndex === index
                width: root.options.length > 0
                       ? Math.max(0, (row.width - (root.options.length - 1) * row.spacing) / root.options.length) : 0
                height: row.height
                activeFocusOnTab: selected || activeFocus || (root.selectedIndex < 0 && index === 0)
                Accessible.role: Accessible.PageTab
                Accessible.name: label.text
                Accessible.checkable: true
                Accessible.checked: selected
                Accessible.selected: selected
                Accessible.focusable: true
                Accessible.onPressAction: root.select(modelData)
                Keys.onLeftPressed: root.step(-1)
                Keys.onRightPressed: root.step(1)
                Keys.onSpacePressed: root.select(modelData)
                Keys.onReturnPressed: root.select(modelData)
                Keys.onEnterPressed: root.select(modelData)
                FocusRing { radius: segment.height / 2 + 3; z: 10 }

                Text {
                    id: label
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, parent.width)
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    text: root.title(segment.modelData)
                    font: Theme.weighted(Theme.veskCallout, segment.selected ? Font.DemiBold : Font.Normal)
                    color: segment.selected ? "white" : Theme.textTertiary
                }
                MouseArea {
                    anchors.fill: parent
                    // The whole capsule takes clicks, its rounded ends included.
                    containmentMask: QtObject {
                        function contains(point: point) : bool {
                            const r = segment.height / 2
                            const cx = Math.min(Math.max(point.x, r), segment.width - r)
                            const dx = point.x - cx, dy = point.y - r
                            return dx * dx + dy * dy <= r * r
                        }
                    }
                    onClicked: root.select(segment.modelData)
                }
            }
        }
    }
}
