// The AI-tools sheet over an empty home and over the fixture home, with the
// real engine: the empty bands; the rows of each band; a conversation clean
// that lists the stale conversations, each ticked, and trashes only the
// ticked ones on the second press; the message when nothing is old enough;
// the compaction rows while the application runs, after it has started
// since the rows were built, and a compaction that frees space.
import QtQuick
import QtTest
import Vesk.App

Item {
    id: host
    width: 700
    height: 760

    Component { id: sheetComponent; AIToolsView {} }
    SignalSpy { id: loads; target: AppState.aiTools; signalName: "aiReportsChanged" }


    TestCase {
        name: "AIToolsView"
        when: windowShown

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
            if (item.contentItem && item.contentItem !== item) findAll(item.contentItem, name, out)
            return out
        }
        // A new sheet whose first load has been published.
        function openSheet() {
            loads.clear()
            const sheet = createTemporaryObject(sheetComponent, host)
            verify(sheet)
            tryCompare(loads, "count", 1, 30000)
            return sheet
        }
        function reload(sheet) {
            loads.clear()
            mouseClick(find(sheet, "rescan"))
            tryCompare(loads, "count", 1, 30000)
        }
        // Rows are rebuilt and laid out again after every change: the item
        // is looked up and clicked once the new layout has settled.
        function click(lookUp) {
            wait(100)
            waitForRendering(host)
            let item = lookUp()
            verify(item && item.visible)
            // Scroll the sheet's band list so that the item is inside it.
            for (let p = item.parent; p; p = p.parent) {
                if (p.contentY === undefined || p.contentItem === undefined) continue
                const y = item.mapToItem(p.contentItem, 0, 0).y
                p.contentY = Math.max(0, Math.min(y - 60, p.contentHeight - p.height))
                wait(100)
                item = lookUp()
                break
            }
            mouseClick(item)
        }
        function controller(sheet) { return sheet.controller }
        function pickRetention(row, index) {
            const picker = find(row, "retentionPicker")
            picker.currentIndex = index
            picker.activated(index)
        }

        function test_1_anEmptyHomeShowsOnlyTheNotes() {
            fixture.useEmptyHome()
            const sheet = openSheet()
            verify(find(sheet, "emptyLine").visible)
            verify(!find(sheet, "cleanAllCaches").parent.visible)
            compare(find(sheet, "footerCount").text, "已扫描 0 个工具")
            compare(find(sheet, "subtitle").text, "可清理 " + fixture.sizeText(0))
            compare(controller(sheet).sessionRows.length, 0)
            compare(controller(sheet).idleRows.length, 0)
            compare(controller(sheet).compactRows.length, 0)
        }

        function test_2_theBandsShowEveryToolsRows() {
            fixture.useFilledHome()
            const sheet = openSheet()
            verify(!find(sheet, "emptyLine").visible)
            verify(find(sheet, "cacheRow_claude-code"))
            verify(find(sheet, "cleanAllCaches").parent.visible)
            verify(find(sheet, "modelRow_ollama"))
            const leftover = find(sheet, "leftoverRow_claude-desktop")
            verify(leftover)
            verify(find(leftover, "idleText").text.startsWith("Claude 已卸载，仍有 "))
            compare(find(find(sheet, "compactRow_cursor"), "compactDetail").text.indexOf("1 个库 · "), 0)
            verify(find(sheet, "footerCount").text.startsWith("已扫描 "))
        }

        // Rows are rebuilt on every change: look them up afresh each time.
        function sessionAction(sheet, id) { return find(find(sheet, "sessionRow_" + id), "cleanSessions") }

        function test_3_conversationsAreListedTickedAndOnlyTheTickedOnesGo() {
            const sheet = openSheet()
            verify(!sessionAction(sheet, "claude-code").visible, "no action at 暂不清理")
            pickRetention(find(sheet, "sessionRow_claude-code"), 1)  // 30 天前
            tryVerify(function() { return sessionAction(sheet, "claude-code").visible })
            click(function() { return sessionAction(sheet, "claude-code") })
            tryCompare(controller(sheet), "reviewToolId", "claude-code", 10000)
            const listed = controller(sheet).reviewRows
            compare(listed.length, 2)
            compare(listed[0].path, "~/.claude/projects/-work-a/old.jsonl")
            verify(listed[0].ticked && listed[1].ticked)
            verify(fixture.exists(".claude/projects/-work-a/old.jsonl"), "the first press removes nothing")

            compare(findAll(find(sheet, "sessionRow_claude-code"), "tick", []).length, 2)
            click(function() { return findAll(find(sheet, "sessionRow_claude-code"), "tick", [])[1] })  // keep mid.jsonl
            tryVerify(function() { return !controller(sheet).reviewRows[1].ticked })
            click(function() { return sessionAction(sheet, "claude-code") })
            tryVerify(function() { return find(sheet, "sessionMessage").visible }, 30000)
            compare(find(sheet, "sessionMessage").text.indexOf("Claude Code · 已清理 1 项，释放 "), 0)
            verify(!fixture.exists(".claude/projects/-work-a/old.jsonl"))
            verify(fixture.exists(".claude/projects/-work-a/mid.jsonl"))
            compare(controller(sheet).retention("claude-code"), 0)
            tryVerify(function() { return !sessionAction(sheet, "claude-code").visible })
            compare(controller(sheet).reviewRows.length, 0)
        }

        function test_4_nothingOldEnoughNamesTheToolAndTheDays() {
            const sheet = openSheet()
            pickRetention(find(sheet, "sessionRow_chatgpt"), 1)
            tryVerify(function() { return sessionAction(sheet, "chatgpt").visible })
            click(function() { return sessionAction(sheet, "chatgpt") })
            tryCompare(find(sheet, "sessionMessage"), "text", "ChatGPT · 没有超过 30 天的对话", 10000)
            compare(controller(sheet).reviewRows.length, 0)
        }

        function test_5_aRunningToolCannotBeCompacted() {
            fixture.runApp()
            const sheet = openSheet()
            const row = find(sheet, "compactRow_chatgpt")
            compare(find(row, "compactDetail").text, "需先退出 ChatGPT")
            verify(!find(row, "compact").enabled)
            fixture.stopApp()
            reload(sheet)
            verify(find(find(sheet, "compactRow_chatgpt"), "compact").enabled)
            // Started after the row was built: the press is refused.
            fixture.runApp()
            click(function() { return find(find(sheet, "compactRow_chatgpt"), "compact") })
            tryCompare(find(sheet, "compactMessage"), "text", "ChatGPT：请先退出对应 App 再压缩", 10000)
            fixture.stopApp()
        }

        function test_6_aCompactionTellsWhatItFreed() {
            const sheet = openSheet()
            click(function() { return find(find(sheet, "compactRow_cursor"), "compact") })
            tryVerify(function() { return find(sheet, "compactMessage").text !== "" }, 30000)
            compare(find(sheet, "compactMessage").text.indexOf("Cursor · 压缩 1 个库，释放 "), 0)
        }

    }
}
