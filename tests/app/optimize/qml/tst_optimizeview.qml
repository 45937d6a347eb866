// The optimize page over a platform that offers every form and a runner the
// test holds: sections and figures, quick picks, inert manual cards, the
// hold button and run buttons during a run, badges and the progress line.
import QtQuick
import QtTest
import Vesk.App

Item {
    id: host
    width: 1100
    height: 900

    Component {
        id: pageComponent
        OptimizeView { anchors.fill: parent }
    }

    TestCase {
        name: "OptimizeView"
        when: windowShown

        property var view
        readonly property var opt: AppState.optimize

        function find(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function findAll(item, pred, out) {
            if (pred(item)) out.push(item)
            for (let i = 0; i < item.children.length; ++i) findAll(item.children[i], pred, out)
            return out
        }
        // Each section lays out the whole task list and shows its own group's.
        function card(title) {
            return findAll(view, it => it.objectName === "card:" + title && it.visible, [])[0]
        }
        function inCard(title, name) { return find(card(title), name) }
        function figure(name) { return find(find(view, name), "value").text }
        function badgeText(title) { return inCard(title, "badge").shown }
        // Scrolls the page so that the item is in view.
        function reveal(item) {
            const scroller = find(view, "scroller")
            let inside = false
            for (let it = item; it; it = it.parent) inside = inside || it === scroller
            if (!inside) return
            const p = item.mapToItem(scroller.contentItem, 0, 0)
            scroller.contentY = Math.max(0, Math.min(p.y - 20, scroller.contentHeight - scroller.height))
            wait(0)
        }
        function click(item) { reveal(item); mouseClick(item, item.width / 2, item.height / 2) }
        function tapCard(title) { const c = card(title); reveal(c); mouseClick(c, 30, c.height - 10) }
        function finishRun() {
            fakeRunner.release(100)
            tryCompare(opt, "isOptimizing", false)
            fakeRunner.reset()
        }

        function init() {
            fakeRunner.reset()
            view = createTemporaryObject(pageComponent, host)
            verify(view)
            tryCompare(opt, "taskCount", 22)  // the catalogue is read on a worker
            wait(0)
        }
        function cleanup() {
            if (opt.isOptimizing) finishRun()
            opt.quickPick("clear")
        }

        function test_1_firstShowSectionsAndSummary() {
            compare(opt.taskCount, 22)
            const expected = { "系统数据库": 4, "启动加速": 4, "系统维护": 8, "网络与搜索": 2, "修复小毛病": 4 }
            const sections = findAll(view, it => String(it.objectName).startsWith("section:"), [])
            compare(sections.length, 5)
            for (const s of sections) {
                const group = s.objectName.slice(8)
                const shown = findAll(s, it => String(it.objectName).startsWith("card:") && it.visible, [])
                compare(shown.length, expected[group], group)
                compare(s.count, expected[group])
            }
            compare(figure("figureTasks"), "22")
            compare(figure("figureRunnable"), "15")
            compare(figure("figureRoot"), "3")
            compare(figure("figureDone"), "0")
        }

        // Wide or narrow, every card of the page is as wide as any other (a
        // lone card does not span the page while pairs take half), a full
        // row reaches across the section, and the cards of one row are
        // equally tall.
        function test_cardsShareOneWidthWithEvenRows() {
            for (const wide of [1100, 1600, 2200]) {
                host.width = wide
                wait(50)
                const sections = findAll(view, it => String(it.objectName).startsWith("section:"), [])
                let width = -1
                for (const s of sections) {
                    const cards = findAll(s, it => String(it.objectName).startsWith("card:") && it.visible, [])
                    verify(cards.length > 0, s.objectName)
                    let right = 0
                    const rowHeights = {}
                    let perRow = 0
                    for (const c of cards) {
                        if (width < 0) width = c.width
                        fuzzyCompare(c.width, width, 1, wide + ": " + c.objectName)
                        right = Math.max(right, c.mapToItem(s, c.width, 0).x)
                        const y = Math.round(c.y)
                        if (rowHeights[y] === undefined) rowHeights[y] = c.height
                        compare(c.height, rowHeights[y], s.objectName + " row at " + y)
                        if (y === Math.round(cards[0].y)) ++perRow
                    }
                    // A section with fewer cards than a row holds leaves the rest empty.
                    verify(right <= s.width + 1, wide + ": " + s.objectName)
                    if (perRow * (width + 16) + width > s.width) fuzzyCompare(right, s.width, 1, wide + ": " + s.objectName)
                }
            }
            host.width = 1100
        }

        function test_quickPicks() {
            const hold = find(view, "holdButton")
            click(find(view, "pickAll"))
            compare(opt.selectedCount, 15)
            compare(hold.title, "执行 15 个任务")
            verify(hold.enabled)
            click(find(view, "pickNoAuth"))
            compare(opt.selectedCount, 12)
            compare(find(view, "selectedLine").text, "已选 12 个任务")
            click(find(view, "pickClear"))
            compare(opt.selectedCount, 0)
            verify(!hold.enabled)
            compare(hold.opacity, 0.45)
        }

        function test_manualCardsAreInert() {
            for (const title of ["压缩邮件和信息数据", "清理已卸载 App 遗留的 Spotlight 规则"]) {
                tapCard(title)
                compare(opt.selectedCount, 0, title)
                verify(!inCard(title, "runButton").visible)
                compare(inCard(title, "checkbox").opacity, 0.35)
                compare(badgeText(title), "仅引导")
            }
            // A runnable card toggles on a tap.
            tapCard("修复损坏配置文件")
            compare(opt.selectedCount, 1)
            compare(inCard("修复损坏配置文件", "checkbox").name, "checkmark.circle.fill")
            compare(badgeText("执行系统例行维护"), "需授权")
            compare(badgeText("刷新文件缩略图"), "可直接执行")
        }

        function test_runStateOnCardsAndBar() {
            const hold = find(view, "holdButton")
            click(find(view, "pickAll"))
            const title = "刷新文件缩略图"
            const before = Number(figure("figureDone"))
            click(inCard(title, "runButton"))
            tryCompare(opt, "isOptimizing", true)
            verify(!hold.enabled)
            compare(badgeText(title), "执行中")
            verify(!inCard(title, "runButton").enabled)
            compare(find(view, "progressLine").text, title + "（0/1）")
            // Another card's run button starts nothing.
            click(inCard("输入法切换", "runButton"))
            compare(opt.optimizeTotalCount, 1)
            finishRun()
            compare(badgeText(title), "完成：刷新文件")
            compare(inCard(title, "runButton").glyph, "arrow.clockwise")
            compare(Number(figure("figureDone")), before + 1)
            verify(hold.enabled)

            fakeRunner.failWith(title, "出错了")
            click(inCard(title, "runButton"))
            finishRun()
            compare(badgeText(title), "出错了")
            compare(Number(figure("figureDone")), before)
        }

        function test_progressLineTwoOfThree() {
            opt.quickPick("clear")
            for (const t of ["输入法切换", "聚焦搜索", "通用剪贴板"]) tapCard(t)
            compare(opt.selectedCount, 3)
            opt.runSelected()
            fakeRunner.release(2)
            tryCompare(opt, "optimizeDoneCount", 2)
            compare(find(view, "progressLine").text, "通用剪贴板（2/3）")
            compare(badgeText("通用剪贴板"), "执行中")
            finishRun()
            compare(find(view, "progressLine").text, "删除类动作走废纸篓；系统命令会逐条请求授权")
        }
    }
}
