// The analyze page over an in-memory disk: one analysis and one clean scan
// when it opens, the cleanable count and sheet, the fold of small items,
// the treemap's tiles (click, hover, dashed while measuring), the largest
// files with a refused move, and a refused row removal.
import QtQuick
import QtQuick.Controls
import QtTest
import Vesk.App

Item {
    id: host
    width: 1180
    height: 820

    Component {
        id: pageComponent
        AnalyzeView { anchors.fill: parent; analyzeState: fixture.state }
    }

    TestCase {
        name: "AnalyzeView"
        when: windowShown

        property var view
        readonly property var st: fixture.state

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function open() {
            view = createTemporaryObject(pageComponent, host)
            verify(view)
            waitForRendering(view)
        }
        function rootReady() {
            tryVerify(() => st.analysisPending === 0 && view.page.sizeLabel.indexOf("计算中") < 0, 5000)
        }
        function drillHome() {
            view.page.drillInto("/Users/me")
            tryCompare(view.page, "title", "Users/me")
        }
        function init() {
            fixture.reset()
            host.height = 820
            host.width = 1180
        }

        function test_oneAnalysisAndOneScanWhenItOpens() {
            open()
            compare(view.page.analysesStarted, 1)
            compare(fixture.scans, 1)
            rootReady()
            compare(view.page.title, "整个磁盘")
            verify(view.page.usageLine.indexOf("已用") === 0)
            // Shown again with a tree, and with clean results: nothing new.
            fixture.setResults(3)
            view.destroy()
            open()
            compare(view.page.analysesStarted, 0)
            compare(fixture.scans, 1)
            compare(view.page.subTab, AnalyzeState.Directory)
            // A scan already running is not started twice.
            fixture.setResults(0)
            fixture.setScanning(true)
            view.destroy()
            open()
            compare(fixture.scans, 1)
        }

        function test_cleanableCountAndSheet() {
            open()
            rootReady()
            const button = find(view, "cleanableButton")
            verify(!button.enabled)
            mouseClick(button)
            verify(!view.page.showCleanable)
            fixture.setResults(45)
            compare(view.page.cleanableCount, 46)
            verify(button.enabled)
            drillHome()
            compare(view.page.cleanableCount, 45)
            button.forceActiveFocus()
            keyClick(Qt.Key_Space)
            verify(view.page.showCleanable)
            const sheet = find(Overlay.overlay, "cleanableSheet")
            verify(sheet)
            compare(find(sheet, "cleanableList").count, 40)  // a group shows 40
            compare(find(sheet, "summary").text.indexOf("me 下有 45 项 · "), 0)
            mouseClick(find(sheet, "goToClean"))
            compare(fixture.focus, "/Users/me")
            verify(!view.page.showCleanable)
        }

        function test_sheetFolderIsFixedAndExplainsWhenEmpty() {
            fixture.setResults(2)
            open()
            rootReady()
            view.page.openCleanable()
            const sheet = find(Overlay.overlay, "cleanableSheet")
            verify(sheet)
            compare(view.page.sheetFolder, "/")
            compare(find(sheet, "cleanableList").count, 3)
            // Moving on underneath does not change the sheet's folder.
            drillHome()
            compare(view.page.sheetFolder, "/")
            compare(find(sheet, "summary").text.indexOf("/ 下有 3 项 · "), 0)
            // The results go while it is open: the explanation instead.
            fixture.setResults(0)
            verify(find(sheet, "emptyText").visible)
            compare(find(sheet, "summary").text.indexOf("/ 下有 0 项 · "), 0)
            view.page.closeCleanable()
        }

        // In English at the narrowest window: every row's size ends inside
        // the list panel, a kind badge never shortens its name, and no badge
        // or count stays Chinese.
        function test_englishRowsFitTheirPanel() {
            const before = fixture.setLanguage("en")
            try {
                host.width = 1020
                fixture.setResults(1)
                open()
                rootReady()
                drillHome()
                compare(find(view, "cleanableButton").Accessible.name, "1 item to clean")
                view.page.drillUp()
                fixture.setResults(4)
                compare(find(view, "cleanableButton").Accessible.name, "5 items to clean")  // the whole disk: one more
                const panel = find(view, "listPanel")
                const rows = find(view, "rows")
                const cjk = /[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]/
                let badges = 0
                for (const folder of ["/Users/me", "/Applications"]) {
                    if (!view.page.atRoot) view.page.drillUp()
                    tryVerify(() => view.page.atRoot)
                    view.page.drillInto(folder)
                    tryCompare(view.page, "title", folder.substring(1))
                    find(view, "smallItemsToggle").visible && view.page.toggleSmallItems()
                    tryVerify(() => rows.count > 4)
                    waitForRendering(view)
                    for (let i = 0; i < rows.count; ++i) {
                        rows.positionViewAtIndex(i, ListView.Contain)
                        const row = rows.itemAtIndex(i)
                        const size = find(row, "size")
                        const name = find(row, "name")
                        const badge = find(row, "kindBadge")
                        verify(size.mapToItem(panel, size.width, 0).x <= panel.width, row.objectName + " size cut")
                        verify(!cjk.test(badge.children[0].text), badge.children[0].text)
                        if (badge.visible && badge.fits) {
                            ++badges
                            verify(!name.truncated, row.objectName + " name shortened by its badge")
                        }
                    }
                }
                verify(badges > 0)
            } finally {
                fixture.setLanguage(before)
            }
        }

        function test_smallItemsFoldAndResetOnANewFolder() {
            open()
            rootReady()
            drillHome()
            compare(view.page.hiddenCount, 12)
            compare(view.page.toggleText, "其他 12 项")
            const rows = find(view, "rows")
            compare(rows.count, 8)
            const toggle = find(view, "smallItemsToggle")
            mouseClick(toggle)
            compare(view.page.toggleText, "收起小项")
            compare(rows.count, 20)  // .DS_Store is never listed
            view.page.drillInto("/Users/me/Movies")
            tryCompare(view.page, "title", "Movies")
            view.page.drillUp()
            tryCompare(view.page, "title", "Users/me")
            verify(!view.page.showSmallItems)
            compare(rows.count, 8)
        }

        function test_treemapClicksAndHover() {
            open()
            rootReady()
            drillHome()
            const map = find(view, "treemap")
            tryVerify(() => map.tileCount === 21)
            // A file's tile does nothing; a folder's drills in.
            let fileTile = -1, movies = -1
            for (let i = 0; i < map.tileCount; ++i) {
                if (map.tilePath(i) === "/Users/me/note-0.md") fileTile = i
                if (map.tilePath(i) === "/Users/me/Movies") movies = i
            }
            verify(fileTile >= 0 && movies >= 0)
            const f = map.tileFrame(fileTile)
            mouseClick(map, f.x + f.width / 2, f.y + f.height / 2)
            wait(50)
            compare(view.page.title, "Users/me")
            const paints = map.mapPaints
            const m = map.tileFrame(movies)
            mouseMove(map, m.x + m.width / 2 - 1, m.y + m.height / 2)
            mouseMove(map, m.x + m.width / 2, m.y + m.height / 2)
            tryCompare(map, "hoveredPath", "/Users/me/Movies")
            compare(view.page.hoveredPath, "/Users/me/Movies")
            waitForRendering(map)
            compare(map.mapPaints, paints)  // hover draws over the map, not the map
            mouseClick(map, m.x + m.width / 2, m.y + m.height / 2)
            tryCompare(view.page, "title", "Movies")
            // Keyboard: arrows walk the tiles, Return drills into a folder.
            view.page.drillUp()
            tryCompare(view.page, "title", "Users/me")
            mouseMove(view, 2, 2)
            map.forceActiveFocus()
            keyClick(Qt.Key_Right)
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)  // the first tile, the largest
            const first = map.tilePath(0)
            compare(map.hoveredPath, first)
            keyClick(Qt.Key_Return)
            tryCompare(view.page, "pathLine", first)
        }

        function test_rowsByKeyboard() {
            open()
            rootReady()
            const rows = find(view, "rows")
            rows.forceActiveFocus()
            rows.currentIndex = 0
            keyClick(Qt.Key_Down)
            compare(rows.currentIndex, 1)
            const second = rows.currentItem.model.path
            verify(rows.currentItem.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(view.page, "pathLine", second)
            // Shift+F10 opens the row's menu.
            rows.forceActiveFocus()
            rows.currentIndex = 0
            keyClick(Qt.Key_F10, Qt.ShiftModifier)
            tryVerify(() => rows.currentItem.contextMenu && rows.currentItem.contextMenu.opened)
            rows.currentItem.contextMenu.close()
        }

        function test_tilesWaitDashedWhileMeasuring() {
            fixture.hold("/Library")
            open()
            const map = find(view, "treemap")
            tryVerify(() => map.tileCount === 3)
            tryVerify(() => view.page.sizeLabel.indexOf("计算中") >= 0)
            const rows = find(view, "rows")
            let computing = 0
            for (let i = 0; i < rows.count; ++i) {
                rows.currentIndex = i
                if (rows.currentItem.model.sizeText === "计算中") ++computing
            }
            compare(computing, 3)  // the pass patches all its folders at once
            fixture.release()
            rootReady()
        }

        function test_largestListKeepsItsPlaceWhileHidden() {
            host.height = 300  // the four files overflow the list
            open()
            rootReady()
            drillHome()
            view.page.subTab = AnalyzeState.Largest
            const list = find(view, "largestList")
            tryCompare(list, "count", 4)
            waitForRendering(view)
            verify(list.contentHeight > list.height)
            list.contentY = list.contentHeight - list.height
            const kept = list.contentY
            verify(kept > 0)
            // Away and back: the same files, the same place.
            view.page.subTab = AnalyzeState.Directory
            compare(list.count, 0)  // hidden, it builds no rows
            view.page.subTab = AnalyzeState.Largest
            tryCompare(list, "count", 4)
            tryCompare(list, "contentY", kept)
            // Another folder, other files, while hidden: they start at the top.
            view.page.subTab = AnalyzeState.Directory
            view.page.drillInto("/Users/me/Movies")
            tryCompare(view.page, "pathLine", "/Users/me/Movies")
            view.page.subTab = AnalyzeState.Largest
            tryVerify(() => list.count > 0)
            waitForRendering(view)
            compare(list.contentY, list.originY)
        }

        function test_refusedFileMovesNothing() {
            open()
            rootReady()
            drillHome()
            view.page.subTab = AnalyzeState.Largest
            const list = find(view, "largestList")
            tryCompare(list, "count", 4)
            fixture.refuse("/Users/me/Downloads/ubuntu.iso", "受保护的位置")
            view.page.askTrash("/Users/me/Downloads/ubuntu.iso")
            verify(view.page.hasTrashTarget)
            // Cancel: nothing moved, no error.
            view.page.cancelTrash()
            verify(!view.page.hasTrashTarget)
            verify(!view.page.hasTrashError)
            view.page.askTrash("/Users/me/Downloads/ubuntu.iso")
            view.page.confirmTrash()
            tryVerify(() => view.page.hasTrashError)
            compare(view.page.trashError, "安全闸拦下了该文件：受保护的位置")
            compare(fixture.trashCalls, 0)
            view.page.dismissError()
            // A deletable file moves once, without an alert.
            view.page.askTrash("/Users/me/Movies/trip.mov")
            view.page.confirmTrash()
            tryCompare(fixture, "trashCalls", 1)
            verify(!view.page.hasTrashError)
        }

        function test_refusedRowShowsTheError() {
            open()
            rootReady()
            fixture.refuse("/Users/me", "不能删除用户目录")
            view.page.trashRow("/Users/me")
            tryVerify(() => view.page.hasTrashError)
            compare(view.page.trashError, "安全闸拦下了该文件：不能删除用户目录")
            compare(fixture.trashCalls, 0)
            const alert = find(Overlay.overlay, "trashErrorText")
            verify(alert)
            compare(alert.text, "安全闸拦下了该文件：不能删除用户目录")
            view.page.dismissError()
        }
    }
}
