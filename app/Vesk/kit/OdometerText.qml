import QtQuick
import Vesk.Kit

// A changing figure (a size, a count, a percentage) whose digits roll to the
// new value instead of jumping, with equal-width digits so the text does not
// jitter. Too long for its width, it shrinks down to half its size, and is
// then cut with an ellipsis.
//
//   OdometerText { text: L10n.t("已释放") + " " + sizeText; font: Theme.veskTitle2 }
Item {
    id: root
    property string text
    property font font: Theme.veskBody
    property color color: "white"

    implicitWidth: cells.contentWidth
    implicitHeight: cells.contentHeight
    baselineOffset: (height - cells.contentHeight * fitScale) / 2 + cells.ascent * fitScale

    readonly property real fitScale: cells.contentWidth <= 0 || width >= cells.contentWidth
        ? 1 : Math.max(0.5, width / cells.contentWidth)
    readonly property bool truncated: cells.contentWidth * 0.5 > width + 0.001

    OdometerModel { id: cells; text: root.text; font: root.font }

    Item {
        id: strip
        objectName: "strip"
        visible: !root.truncated
        width: cells.contentWidth
        height: cells.contentHeight
        anchors.verticalCenter: parent.verticalCenter
        transformOrigin: Item.Left
        scale: root.fitScale

        Repeater {
            model: cells
            delegate: Item {
                id: cell
                required property string glyph
                required property real cellX
                required property real cellWidth
                x: cellX
                width: cellWidth
                height: strip.height
                clip: true
                Behavior on x { NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }

                // 0: the previous glyph shows; 1: the current one. A changed
                // glyph rolls upwards into place, whichever way the figure
                // went, in whole pixels of travel.
                property string previous: ""
                readonly property alias roll: roller.drawn
                onGlyphChanged: {
                    previous = shown.text
                    shown.text = glyph
                    rolling.restart()
                }
                Component.onCompleted: {
                    shown.text = glyph
                    if (root.settled) rolling.restart()   // a new cell rolls in
                }
                OdometerRoll { id: roller; travel: cell.height }
                NumberAnimation {
                    id: rolling; target: roller; property: "elapsed"
                    from: 0; to: roller.duration; duration: roller.duration
                }
                // Each glyph sits on the line's baseline, whatever font it falls back to.
                Text {
                    id: gone
                    visible: cell.roll < 1
                    text: cell.previous
                    font: root.font
                    color: root.color
                    y: cells.ascent - baselineOffset - cell.roll * cell.height
                    opacity: 1 - cell.roll
                }
                Text {
                    id: shown
                    font: root.font
                    color: root.color
                    y: cells.ascent - baselineOffset + (1 - cell.roll) * cell.height
                    opacity: cell.roll
                }
            }
        }
    }

    // Past half size there is no room to roll: the plain text at half size,
    // cut to fit.
    Text {
        objectName: "cut"
        visible: root.truncated
        width: root.width * 2
        height: cells.contentHeight
        anchors.verticalCenter: parent.verticalCenter
        transformOrigin: Item.Left
        scale: 0.5
        text: root.text
        font: root.font
        color: root.color
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    // Cells that exist when the view first shows do not roll in.
    property bool settled: false
    Component.onCompleted: settled = true
}
