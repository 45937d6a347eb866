// The page's small gauges: core bar widths and fills, meter clamps and the
// fixed tile height.
import QtQuick
import QtTest
import Vesk.Kit
import Vesk.App

Item {
    id: host
    width: 400
    height: 300

    Component { id: coreBars; CoreBars { tint: "#7aa5ff"; caution: "#ff0000"; spacing: 4; maxBarWidth: 34; barHeight: 46 } }
    Component { id: meter; MeterBar { width: 200; tint: "#ffffff" } }
    Component { id: tile; MonitorTile { width: 200; title: "T"; symbol: "cpu" } }
    Component { id: tallTile; MonitorTile { width: 200; title: "T"; symbol: "cpu"; Rectangle { width: 10; height: 400 } } }

    TestCase {
        name: "Gauges"
        when: windowShown

        function bars(item) {
            const row = item.children[0]
            const out = []
            for (let i = 0; i < row.children.length; ++i)
                if (row.children[i].objectName === "coreBar") out.push(row.children[i])
            return out
        }
        function fill(bar) {
            for (let i = 0; i < bar.children.length; ++i)
                if (bar.children[i].objectName === "coreFill") return bar.children[i]
            return null
        }

        function test_widths_data() {
            return [
                { tag: "ten share the width", width: 300, count: 10, bar: 26.4, rowWidth: 300 },
                { tag: "four are cut to 34 and stay left", width: 300, count: 4, bar: 34, rowWidth: 4 * 34 + 12 },
                { tag: "narrow keeps 3", width: 10, count: 10, bar: 3, rowWidth: 66 },
            ]
        }
        function test_widths(data) {
            const values = []
            for (let i = 0; i < data.count; ++i) values.push(20)
            const item = createTemporaryObject(coreBars, host, { width: data.width, values: values })
            const all = bars(item)
            compare(all.length, data.count)
            for (const b of all) fuzzyCompare(b.width, data.bar, 1e-6)
            fuzzyCompare(item.children[0].width, data.rowWidth, 1e-6)
            compare(item.children[0].x, 0)
            compare(item.height, 46)
        }

        function test_fills() {
            const item = createTemporaryObject(coreBars, host, { width: 300, values: [150, -5, 79.9, 80] })
            const all = bars(item)
            compare(fill(all[0]).height, 46)
            compare(fill(all[0]).color, Qt.color("#ff0000"))
            compare(fill(all[1]).height, 3)
            fuzzyCompare(fill(all[1]).color.a, 0.9, 0.01)
            fuzzyCompare(fill(all[2]).color.a, 0.9, 0.01)
            compare(fill(all[3]).color, Qt.color("#ff0000"))
        }

        function test_placeholders() {
            const eight = createTemporaryObject(coreBars, host, { width: 300, values: [], placeholderCount: 8 })
            compare(bars(eight).length, 8)
            for (const b of bars(eight)) compare(fill(b).height, 3)
            const none = createTemporaryObject(coreBars, host, { width: 300, values: [], placeholderCount: 0 })
            compare(bars(none).length, 0)
        }

        function test_meterClamps_data() {
            return [{ tag: "over", p: 1.7, w: 200 }, { tag: "under", p: -0.2, w: 0 }, { tag: "half", p: 0.5, w: 100 }]
        }
        function test_meterClamps(data) {
            const m = createTemporaryObject(meter, host, { progress: data.p })
            compare(m.children[1].objectName, "meterFill")
            compare(m.children[1].width, data.w)
            compare(m.height, 6)
        }

        function test_tileHeight() {
            compare(createTemporaryObject(tile, host).height, 168)
            compare(createTemporaryObject(tallTile, host).height, 168)
        }
    }
}
