import QtQuick
import Vesk.Kit

// A changing figure (a size, a count, a percentage) whose digits roll to the
// new value instead of jumping, with equal-width digits so the text does not
// jitter. Too long for its width, it shrinks down to half its size, and is
// then cut with an ellipsis.
//
//   OdometerText { text: L10n.fill(L10n.t("已释放 %@"), [sizeText]); font: Theme.veskTitle2 }
Item {
    id: root
    property string text
    property font font: Theme.veskBody
    property color color: "white"

    // Read as the text it shows, not digit by digit.
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    implicitWidth: cells.contentWidth
    implicitHeight: cells.contentHeight
    baselineOffset: (height - cells.contentHeight * fitScale) / 2 + cells.ascent * fitScale

    readonly property real fitScale: cells.contentWidth <= 0 || width >= cells.contentWidth
        ? 1 : Math.max(0.5, width / cells.contentWidth)
    readonly property bool truncated: cells.contentWidth * 0.5 > width + 0.001

    OdometerModel { id: cells; text: root.text; font: root.font }

    // Shrunk by laying the cells out at the shrunk size, each drawing its
    // glyphs at that size.
    Item {
        id: strip
        objectName: "strip"
        visible: !root.truncated
        width: cells.contentWidth * root.fitScale
        height: cells.contentHeight * root.fitScale
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            model: cells
            delegate: OdometerCell {
                id: cell
                required glyph
                required property real cellX
                required property real cellWidth
                x: cellX * root.fitScale
                width: cellWidth * root.fitScale
                height: strip.height
                Behavior on x { NumberAnimation { duration: Theme.snapDuration; easing: Theme.snap } }
                font: root.font
                color: root.color
                glyphBaseline: cells.ascent
                drawScale: root.fitScale
                rollsIn: root.settled   // a new cell rolls in

                // Renderers other than the software one (once the window
                // has one): the two glyphs as texts, placed by the cell's roll.
                readonly property bool asTexts: GraphicsInfo.api !== GraphicsInfo.Software
                                                && GraphicsInfo.api !== GraphicsInfo.Unknown
                clip: asTexts
                Loader {
                    active: cell.asTexts
                    sourceComponent: Item {
                        width: cell.width / cell.drawScale
                        height: cell.height / cell.drawScale
                        scale: cell.drawScale
                        transformOrigin: Item.TopLeft
                        // Each glyph sits on the line's baseline, whatever font it falls back to.
                        Text {
                            visible: cell.roll < 1
                            text: cell.previous
                            font: cell.font
                            color: cell.color
                            y: cell.glyphBaseline - baselineOffset - cell.roll * parent.height
                            opacity: 1 - cell.roll
                        }
                        Text {
                            text: cell.glyph
                            font: cell.font
                            color: cell.color
                            y: cell.glyphBaseline - baselineOffset + (1 - cell.roll) * parent.height
                            opacity: cell.roll
                        }
                    }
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
