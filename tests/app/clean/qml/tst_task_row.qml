// One item row on its own: the strike through the name marks an item left
// out of the clean, whatever its risk, and never an item in use; the
// caution mark follows the risk alone.
import QtQuick
import QtTest
import Vesk.App

Item {
    id: host
    width: 600
    height: 200

    CleanPage { id: controller; state: AppState.clean }
    Component {
        id: rowComponent
        TaskRow {
            width: 560
            page: controller
            path: "/home/u/.cache/com.example.tool"
            bytes: 4096
            kind: "cache"
            risk: Risk.Safe
            note: ""
            selected: false
            locked: false
        }
    }

    TestCase {
        name: "TaskRow"
        when: windowShown

        function find(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }

        function test_strikeAndCautionMark_data() {
            return [
                { tag: "left out", selected: false, locked: false, risk: Risk.Safe, struck: true },
                { tag: "left out, needs review", selected: false, locked: false, risk: Risk.Caution, struck: true },
                { tag: "selected, needs review", selected: true, locked: false, risk: Risk.Caution, struck: false },
                { tag: "selected", selected: true, locked: false, risk: Risk.Safe, struck: false },
                { tag: "in use", selected: false, locked: true, risk: Risk.Caution, struck: false },
            ]
        }
        function test_strikeAndCautionMark(d) {
            const row = createTemporaryObject(rowComponent, host, { selected: d.selected, locked: d.locked, risk: d.risk })
            const name = find(row, "taskName")
            const strike = find(row, "strikeThrough")
            compare(strike.visible, d.struck)
            if (d.struck) {
                compare(strike.color, name.color)
                fuzzyCompare(name.color.a, Theme.textSecondary.a, 0.01)   // the secondary colour
                compare(strike.width, name.paintedWidth)
            }
            compare(find(row, "cautionMark").visible, d.risk === Risk.Caution)
        }
    }
}
