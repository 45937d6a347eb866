// The clean page over a fixture home and the real engine: the scan starts by
// itself once, the results show the categories with their figures, a
// category's box selects and clears its items, an expanded category shows
// fifty rows and a line for the rest, and "never clean" on an item adds an
// exclusion that the exclusions sheet shows and undoes; the AI-tools entry
// opens its sheet; a held clean button
// (not a click) cleans, the done state shows the freed bytes and the report
// lists every outcome grouped by reason.
import QtQuick
import QtTest
import Vesk.App

Item {
    id: host
    width: 1100
    height: 900

    Component {
        id: pageComponent
        Item {
            anchors.fill: parent
            property alias view: cleanView
            CleanView { id: cleanView; anchors.fill: parent }
            Sheets {}
        }
    }

    SignalSpy { id: scans; target: AppState.clean; signalName: "scanFinished" }

    TestCase {
        name: "CleanPage"
        when: windowShown
        property var root
        property var view

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const hit = find(kids[i], name)
                if (hit) return hit
            }
            if (item.contentItem && item.contentItem !== item) return find(item.contentItem, name)
            return null
        }
        function findAll(item, name, out) {
            if (!item) return out
            if (item.objectName === name) out.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) findAll(kids[i], name, out)
            return out
        }
        function windowRoot() { return host.Window.window.contentItem }
        function category(id) { return find(view, "category_" + id) }
        // Scrolls the results so that `item` is inside the window.
        function reveal(item) {
            const list = find(view, "resultsList")
            const y = item.mapToItem(list.contentItem, 0, 0).y
            list.contentY = Math.max(0, Math.min(y - 100, list.contentHeight - list.height))
            wait(50)
        }

        function initTestCase() {
            // One page for the whole run: the steps follow one scan and clean.
            root = pageComponent.createObject(host)
            view = root.view
            verify(view)
        }

        function test_1_scansByItselfOnceAfterTheDelay() {
            wait(1000)
            compare(view.page.phase, CleanState.Idle, "no scan before 1.5 s")
            verify(find(view, "idleState"))
            tryCompare(view.page, "phase", CleanState.Results, 60000)
            compare(scans.count, 1)
            wait(2000)
            compare(scans.count, 1, "the delayed check starts no second scan")
        }

        function test_2_resultsShowTheCategoriesWithTheirFigures() {
            tryVerify(function() { return find(view, "resultsState") !== null })
            const app = category("app")
            verify(app, "the application cache category")
            compare(app.itemCount, 61)
            const total = find(app, "totalSize")
            compare(total.text, view.page.sizeText(app.bytes))
            verify(app.bytes > 61 * 10 * 1024)
            verify(category("developer"))
            verify(category("trash"))
            compare(find(view, "summaryLine").text, view.page.summaryLine)
            verify(view.page.summaryLine.indexOf(view.page.sizeText(AppState.clean.selection.selectedBytes)) === 0)
        }

        function test_3_theBoxSelectsAndClearsTheCategory() {
            const app = category("app")
            const box = find(app, "selectionBox")
            verify(box.visible)
            const before = app.selectionState
            if (before !== CleanState.All) {
                mouseClick(box)
                tryCompare(app, "selectionState", CleanState.All)
            }
            compare(app.selectedCount, 61)
            mouseClick(box)
            tryCompare(app, "selectionState", CleanState.None)
            compare(app.selectedCount, 0)
            compare(app.expanded, false, "a tap on the box does not expand")
            mouseClick(box)
            tryCompare(app, "selectionState", CleanState.All)
            compare(app.selectedCount, 61)
        }

        function test_4_anExpandedCategoryShowsFiftyRowsAndALineForTheRest() {
            const app = category("app")
            mouseClick(find(app, "categoryHeader"), 300, 20)
            tryCompare(app, "expanded", true)
            const list = find(app, "itemList")
            const overflow = find(app, "overflowLine")
            // The rows arrive over a few frames; the list has its full height
            // from the first, so nothing under it moves meanwhile.
            verify(waitForItemPolished(overflow.parent))
            verify(list.count < 50, "the rows are still arriving")
            const overflowY = overflow.y
            tryCompare(list, "count", 50)
            compare(overflow.y, overflowY)
            let rows = []
            tryVerify(function() { rows = findAll(list, "taskRow", []); return rows.length === 50 })
            let bottom = 0
            for (let i = 0; i < rows.length; ++i) bottom = Math.max(bottom, rows[i].y + rows[i].height)
            compare(list.height, bottom + list.topMargin + list.bottomMargin)
            verify(overflow.visible)
            compare(overflow.text, "…另有 11 项，清理时一并处理")

            // A click on an item row flips its selection; the box turns partial.
            const row = findAll(list, "taskRow", [])[0]
            verify(row.selected)
            reveal(row)
            mouseClick(row)
            tryCompare(app, "selectionState", CleanState.Partial)
            compare(app.selectedCount, 60)
            mouseClick(row)
            tryCompare(app, "selectionState", CleanState.All)
            // Another row than the first (its row number reaches its item).
            const third = findAll(list, "taskRow", [])[2]
            const before = AppState.clean.selection.selectedCount
            verify(third.selected)
            reveal(third)
            mouseClick(third)
            tryCompare(third, "selected", false)
            compare(AppState.clean.selection.selectedCount, before - 1)
            mouseClick(third)
            tryCompare(third, "selected", true)

            // Opening another category closes this one.
            reveal(category("developer"))
            mouseClick(find(category("developer"), "categoryHeader"), 300, 20)
            tryCompare(app, "expanded", false)
            tryCompare(category("developer"), "expanded", true)
            reveal(category("developer"))
            mouseClick(find(category("developer"), "categoryHeader"), 300, 20)
            tryCompare(category("developer"), "expanded", false)
        }

        function test_5_neverCleanAddsAnExclusionThatTheSheetShowsAndUndoes() {
            const app = category("app")
            mouseClick(find(app, "categoryHeader"), 300, 20)
            tryCompare(app, "expanded", true)
            const list = find(app, "itemList")
            tryCompare(list, "count", 50)
            const row = findAll(list, "taskRow", [])[0]
            const path = row.path
            reveal(row)
            mouseClick(row, 20, 20, Qt.RightButton)
            tryCompare(row.contextMenu, "opened", true)
            const entry = find(windowRoot(), "neverCleanItem")
            verify(entry)
            entry.triggered()
            tryCompare(AppState.clean.exclusions, "excludedItemCount", 1)
            tryCompare(app, "itemCount", 60)

            const chip = find(view, "excludedChip")
            tryVerify(function() { return chip.visible })
            reveal(chip)
            mouseClick(chip)
            tryCompare(AppState, "showExclusions", true)
            let sheet = null
            tryVerify(function() { sheet = find(windowRoot(), "exclusionsSheet"); return sheet !== null })
            tryVerify(function() { return find(sheet, "ruleTitle") !== null })
            compare(find(sheet, "ruleTitle").text, path.substring(path.lastIndexOf("/") + 1))
            verify(!find(sheet, "exclusionsEmpty").visible)
            wait(500)  // the sheet's entrance
            mouseClick(find(sheet, "undoButton"))
            tryVerify(function() { return find(sheet, "exclusionsEmpty").visible })
            AppState.showExclusions = false
        }

        function test_5b_theAIToolsEntryOpensItsSheet() {
            const entry = find(view, "aiToolsEntry")
            verify(entry)
            // The fixture home holds no AI tool: the examples stay.
            compare(find(entry, "aiToolsSubtitle").text, "Claude / Codex / Cursor / Ollama 的数据与缓存")
            reveal(entry)
            mouseClick(entry)
            tryCompare(AppState, "showAITools", true)
            tryVerify(function() { return find(windowRoot(), "aiToolsSheet") !== null })
            AppState.showAITools = false
        }

        function test_6_aHeldButtonCleansAndTheReportListsEveryOutcome() {
            const button = find(view, "cleanButton")
            verify(button)
            verify(button.enabled)
            const selected = AppState.clean.selection.selectedCount
            verify(selected > 50)
            // A click lets go at once: the hold ends with it, and nothing runs.
            mouseClick(button)
            verify(!button.holding)
            verify(!button.completed)
            compare(view.page.phase, CleanState.Results, "a click does not clean")

            // The hold completes after 1.2 s and the run replaces the bar. A
            // loaded machine can finish the run between two polls, so the
            // phases are recorded as they change rather than sampled.
            const seen = []
            const record = function() {
                if (seen[seen.length - 1] !== view.page.phase) seen.push(view.page.phase)
            }
            view.page.changed.connect(record)
            mousePress(button)
            tryCompare(view.page, "phase", CleanState.Done, 60000)
            view.page.changed.disconnect(record)
            verify(seen.indexOf(CleanState.Cleaning) !== -1, "the run showed its cleaning state: " + seen.join(","))
            verify(find(view, "doneState"))
            // Everything went to the Trash: the page says so and claims no
            // freed space, which the disk would not show.
            const moved = find(view, "doneMoved")
            verify(moved.visible)
            compare(moved.value, view.page.reportMovedText)
            verify(moved.value !== view.page.sizeText(0))
            verify(!find(view, "doneFreed").visible)
            verify(view.page.reportTrashed >= selected - 1)
            verify(!CleanFixture.exists("Library/Caches/com.fixture.Many0"))

            mouseClick(find(view, "detailsButton"))
            tryCompare(view, "showReport", true)
            let report = null
            tryVerify(function() { report = find(windowRoot(), "trashReport"); return report !== null })
            const list = find(report, "reportList")
            tryCompare(list, "count", view.page.report.rows.length)
            compare(list.count, view.page.reportTrashed + view.page.reportFailed)
            const groups = view.page.report.rows.map(function(r) { return r.group })
            // Rows come grouped: a reason never comes back after another.
            for (let i = 2; i < groups.length; ++i)
                verify(groups[i] === groups[i - 1] || groups.slice(0, i - 1).indexOf(groups[i]) === -1)
            verify(groups.indexOf("trashed") === 0)
            compare(find(report, "reportHeadline").text,
                    view.page.report.unhandled > 0 ? "清理完成（部分未处理）" : "清理完成")
            view.showReport = false
        }

        // The button and the bar always name the size a release would act on,
        // whichever pick made the selection.
        function test_7_theButtonShowsTheSizeOfTheSelectionAfterEveryPick() {
            AppState.clean.startScan()
            tryCompare(view.page, "phase", CleanState.Results, 60000)
            const button = find(view, "cleanButton")
            const summary = find(view, "summaryLine")
            for (const name of ["pickNone", "pickAll", "pickRecommended", "pickNone", "pickRecommended"]) {
                const pick = find(view, name)
                verify(pick, name)
                mouseClick(pick)
                const size = view.page.sizeText(AppState.clean.selection.selectedBytes)
                // Everything to the Trash, or the part deleted for good named
                // beside it (the recommended pick keeps a system selection).
                if (name === "pickNone")
                    compare(button.title, "移入废纸篓 · " + size, name)
                else
                    verify(button.title === "移入废纸篓 · " + size || button.title.indexOf("永久删除") !== -1,
                           name + ": " + button.title)
                verify(summary.text.indexOf(size) === 0, name + ": " + summary.text)
            }
            verify(AppState.clean.selection.selectedCount > 0)
        }
    }
}
