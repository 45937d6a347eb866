// A list view for a long list that a search or filter narrows and widens
// key by key: it builds spare rows ahead so that no key has to build one.
//
// A search that brings rows back (a backspace) builds the rows it shows
// before it gives back the rows it pushes out, so such a key needs about
// two screens of rows at once. Once the list first fills, its margin past
// the edge grows three rows at a time in idle time (so no frame builds more
// than those) until two screens of rows and a few more exist, and then goes
// back: the rows past the usual margin wait for reuse, and no key builds a
// row. A key while the margin grows finds the usual margin (it binds no
// more rows than any key) and the growth goes on once typing pauses
// (holdSpare()). The spare rows are counted, not timed, so a busy machine
// that builds them late still ends with all of them, and rows a new layout
// throws away are built again.
//
// The delegate reports itself: rowBuilt(height) when completed, rowGone()
// when destroyed. The owner calls holdSpare() on each key of a search or
// change of filter.
import QtQuick
import Vesk.Kit

ListView {
    id: list
    reuseItems: true
    cacheBuffer: sparing && !spareHeld ? spareMargin : 120
    property bool sparing: false
    property bool spareHeld: false
    property real spareMargin: 120
    // Rows that exist: shown, in the margin, or waiting for reuse.
    property int builtRows: 0
    property real rowPitch: 0
    readonly property int spareTarget: rowPitch > 0 ? Math.ceil(2 * Math.max(height, 120) / rowPitch) + 8 : 0
    // What the last growth ended with: the rows it was for and the rows
    // there were. The margin grows again when the list can use more (a
    // longer list) or when rows were thrown away (a new order lays the list
    // out afresh), not to replace a row or two (the margin going back can
    // cost one).
    property int spareFor: 0
    property int spareHad: 0

    function rowBuilt(rowHeight) {
        rowPitch = rowHeight + spacing
        ++builtRows
    }
    function rowGone() { --builtRows }
    function holdSpare() {
        if (!sparing) return
        spareHeld = true
        spareResume.restart()
    }
    function endSpare() {
        sparing = false
        spareFor = Math.min(count, spareTarget)
        spareHad = builtRows
    }
    function spareWhileShort() {
        const want = Math.min(count, spareTarget)
        if (sparing) {
            if (builtRows >= want) endSpare()
        } else if ((want > spareFor || builtRows < spareHad - 2) && builtRows < want - 2) {
            spareMargin = 120
            sparing = true
            spareStall.restart()
        }
    }
    onCountChanged: spareWhileShort()
    onSpareTargetChanged: spareWhileShort()
    onBuiltRowsChanged: {
        if (sparing) spareStall.restart()
        spareWhileShort()
    }
    Timer {
        interval: 20
        repeat: true
        running: list.sparing && !list.spareHeld
        onTriggered: list.spareMargin = Math.min(list.spareMargin + 3 * list.rowPitch, 4 * Math.max(list.height, 120))
    }
    Timer {
        id: spareResume
        interval: 400
        onTriggered: {
            list.spareHeld = false
            spareStall.restart()
        }
    }
    // Where no more rows can be built (a short window, the end of the
    // list), the growth ends once a second passes without a new one.
    Timer {
        id: spareStall
        interval: 1000
        onTriggered: {
            if (!list.spareHeld) list.endSpare()
        }
    }
}
