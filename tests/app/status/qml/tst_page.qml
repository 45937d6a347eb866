// The status page over scripted readings: the sort switch, the fan button,
// and the root view telling the monitor whether the tab is on screen.
import QtQuick
import QtTest
import Vesk.App

Item {
    id: host
    width: 1100
    height: 900

    Component { id: pageComponent; MonitorView { anchors.fill: parent; monitor: rig.monitor } }
    Component { id: rootViewComponent; RootView { anchors.fill: parent } }

    TestCase {
        name: "StatusPage"
        when: windowShown

        function find(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function findAll(item, name, out) {
            if (item.objectName === name) out.push(item)
            for (let i = 0; i < item.children.length; ++i) findAll(item.children[i], name, out)
            return out
        }

        function test_pathsScrolledOutOfTheirPageAreNotDrawn() {
            // The software renderer would paint them over the navigation.
            rig.publishHealthy()
            const page = createTemporaryObject(pageComponent, host)
            page.anchors.fill = undefined
            page.width = host.width
            page.height = 250
            const ring = find(page, "scoreRing"), cpu = find(page, "cpuChart"), net = find(page, "netChart")
            const y = it => it.mapToItem(page.contentItem, 0, 0).y
            compare(ring.opacity, 1)
            compare(net.opacity, 0, "below the fold")
            page.contentY = y(net) - 50   // down at the tiles
            compare(net.opacity, 1)
            compare(ring.opacity, 0)
            compare(cpu.opacity, 0)
            page.contentY = y(ring) + 40  // the ring only partly out: the clip cuts it
            compare(ring.opacity, 1)
            verify(page.clip)
        }

        function test_tilesAre168High() {
            rig.publishHealthy()
            const page = createTemporaryObject(pageComponent, host)
            for (const name of ["diskTile", "networkTile", "batteryTile", "thermalTile"])
                compare(find(page, name).height, 168, name)
        }

        // Whole and readable: shrunk at most a little, else on a second line.
        function test_longDiskFootnoteStaysWholeAndReadable() {
            rig.publishHealthy()   // 18 GB reclaimable: the long text
            const page = createTemporaryObject(pageComponent, host)
            const footnote = find(page, "diskFootnote")
            verify(footnote.text.endsWith("GB"), footnote.text)
            verify(!footnote.truncated, "cut at " + host.width + " px")
            verify(footnote.lineCount <= 2, footnote.lineCount)
            verify(footnote.fontInfo.pixelSize >= Math.floor(Theme.veskCaption.pixelSize * 0.85)
                   || footnote.fontInfo.pointSize >= Theme.veskCaption.pointSize * 0.85 - 0.01,
                   "shrunk to " + footnote.fontInfo.pointSize)
        }

        function test_sortSwitchResortsAndRecolours() {
            rig.publishHealthy()
            const page = createTemporaryObject(pageComponent, host)
            const names = () => findAll(page, "processRow", []).map(r => r.name)
            compare(names()[1], "code")
            let mem = findAll(page, "memCell", [])[0]
            fuzzyCompare(mem.color.a, Theme.textSecondary.a, 0.01)
            mouseClick(find(page, "sort_memory"))
            compare(page.model.procSort, StatusPageModel.Memory)
            wait(0)
            compare(names()[2], "Xorg")
            mem = findAll(page, "memCell", [])[0]
            compare(mem.color, Qt.color("white"))
            const cpu = findAll(page, "cpuCell", [])[0]
            fuzzyCompare(cpu.color.a, Theme.textSecondary.a, 0.01)
        }

        function test_twoQuickPressesStartOneFanRead() {
            rig.publishStrained()   // fans unreadable: the button shows
            const page = createTemporaryObject(pageComponent, host)
            page.model.fanToolPath = rig.fanTool()
            const button = find(page, "fanButton")
            verify(button.visible)
            mouseClick(button)
            mouseClick(button)
            verify(page.model.readingFan)
            tryCompare(page.model, "readingFan", false, 10000)
            compare(rig.fanToolRuns(), 1)
            compare(rig.monitor.fan.rpm, 2400)
        }

        function test_statusTabMakesTheMonitorWatched() {
            AppState.tab = "clean"
            const view = createTemporaryObject(rootViewComponent, host)
            wait(0)
            verify(!AppState.monitor.statusPageVisible)
            AppState.tab = "status"
            tryCompare(AppState.monitor, "statusPageVisible", true)
            verify(find(view, "page_status"))
            AppState.tab = "optimize"
            tryCompare(AppState.monitor, "statusPageVisible", false)
        }
    }
}
