// The software page inside the page host, over fixture bundles, fake
// leftover scans, a local feed server and fake brew and systemctl: the sort
// menu's flip, a hidden selection uninstalled by the held button, the two
// sheets, the page's state across a visit to another tab, and the update
// and startup sub-tabs; an application whose icon is only a vector image;
// spare rows that searches reuse; markup in a name shown as written.
import QtQuick
import QtTest
import Vesk.App

Item {
    id: host
    width: 1100
    height: 800

    Component {
        id: hostComponent
        PageHost { anchors.fill: parent }
    }

    TestCase {
        name: "SoftwareView"
        when: windowShown

        property var pageHost
        readonly property var sw: AppState.software

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const hit = find(kids[i], name)
                if (hit) return hit
            }
            let listed = false
            for (let i = 0; i < kids.length; ++i) listed = listed || kids[i] === item.contentItem
            if (item.contentItem && item.contentItem !== item && !listed) {
                const hit = find(item.contentItem, name)
                if (hit) return hit
            }
            return null
        }
        function findAll(item, pred, out) {
            if (!item) return out
            if (pred(item)) out.push(item)
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) findAll(kids[i], pred, out)
            return out
        }
        function view() { return pageHost.current }
        function page() { return view().page }
        function un() { return page().uninstall }
        function up() { return page().updates }
        function st() { return page().startup }
        function overlay() { return view().Window.window.contentItem }
        function visibleNamed(root, name) { return findAll(root, it => it.objectName === name && it.visible, []) }
        function rowIds() {
            const list = find(view(), "appList")
            const out = []
            for (let i = 0; i < list.count; ++i) out.push(un().apps.data(un().apps.index(i, 0), 258))
            return out
        }
        function row(id) { return find(view(), "appRow:" + id) }
        function click(item) { mouseClick(item, item.width / 2, item.height / 2) }
        // Holds the button until it confirms, then lets go.
        function hold(item) {
            mousePress(item, item.width / 2, item.height / 2)
            tryVerify(() => item.completed, 5000)
            mouseRelease(item, item.width / 2, item.height / 2)
        }

        function init() {
            fixture.reset()
            AppState.tab = "software"
            sw.softwareSubTab = SoftwareState.Uninstall
            sw.appSearch = ""
            pageHost = createTemporaryObject(hostComponent, host)
            verify(pageHost)
            tryVerify(() => un().apps.count === 6 && !sw.isLoadingApps, 10000)
            tryVerify(() => row("z.tool") !== null)
        }
        function cleanup() {
            tryCompare(sw, "isUninstalling", false, 10000)
            tryCompare(sw, "isScanningApp", false, 10000)
        }

        function test_1_sortMenuFlipsTheDirection() {
            compare(rowIds()[0], "com.example.Atlas")  // by name
            click(find(view(), "sortButton"))
            const entry = findAll(overlay(), it => it.objectName === "sort:1" && it.visible, [])[0]
            verify(entry)
            click(entry)
            compare(sw.sortColumn, 1)
            compare(sw.sortAscending, false)
            compare(rowIds()[0], "org.mozilla.firefox")  // the largest first
            compare(find(view(), "sortButton").contentItem.title, "排序：占用体积")
            un().chooseSort(1)
            compare(rowIds()[0], "com.example.Atlas")  // the smallest first
            un().chooseSort(0)  // a new column flips too: name descending
            compare(rowIds()[0], "dev.zed.Zed")
            un().chooseSort(0)
            compare(sw.sortAscending, true)
        }

        function test_2_hiddenSelectionIsUninstalledByTheHeldButton() {
            click(row("com.example.Notes"))
            compare(un().selectionCount, 1)
            const search = find(view(), "search")
            search.forceActiveFocus()
            keyClick(Qt.Key_Z)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_D)
            compare(sw.appSearch, "zed")
            tryVerify(() => rowIds().indexOf("com.example.Notes") < 0)  // hidden by the search
            compare(find(view(), "selectionTitle").text, "已选 1 个应用")
            compare(find(view(), "uninstallButton").title, "卸载 1 个应用")
            verify(find(view(), "selectionDetail").text.indexOf("扫描可列出卸载后残留") > 0)
            // Running badge from the one /proc snapshot.
            tryVerify(() => find(row("dev.zed.Zed"), "runningBadge") !== null && find(row("dev.zed.Zed"), "runningBadge").visible, 10000)
            // No last-used dates on this platform: unknown, not "unused".
            compare(find(row("dev.zed.Zed"), "lastUsed").text, "")

            hold(find(view(), "uninstallButton"))
            tryCompare(un(), "resultShown", true, 10000)
            verify(rowIds().indexOf("com.example.Notes") < 0)
            compare(un().selectionCount, 0)
        }

        function test_3_resultSheetSizesForSuccessesOnly() {
            click(row("com.example.Bad"))
            click(row("com.example.Atlas"))
            hold(find(view(), "uninstallButton"))
            tryCompare(un(), "resultShown", true, 10000)
            const sheet = visibleNamed(overlay(), "uninstallResultSheet")[0]
            verify(sheet)
            // The rows' list grows to its content a polish after the sheet shows,
            // so its second delegate may come a frame later.
            tryVerify(() => find(sheet, "result:Atlas") && find(sheet, "result:Bad"))
            const ok = find(sheet, "result:Atlas")
            const bad = find(sheet, "result:Bad")
            verify(find(ok, "size").visible)
            verify(find(ok, "size").text.length > 0)
            verify(!find(bad, "size").visible)
            compare(find(bad, "mark").name, "exclamationmark.triangle.fill")
            click(find(sheet, "closeResults"))
            compare(un().resultShown, false)
        }

        function test_4_leftoversCardAndTheBrowserSwitch() {
            click(row("z.tool"))
            click(row("org.mozilla.firefox"))
            click(find(view(), "scanButton"))
            tryCompare(un(), "residueShown", true, 10000)
            tryCompare(sw, "isScanningApp", false, 10000)
            const sheet = visibleNamed(overlay(), "residueSheet")[0]
            verify(sheet)
            tryVerify(() => find(sheet, "card:z.tool") && find(sheet, "card:org.mozilla.firefox"))
            const tool = find(sheet, "card:z.tool")
            verify(tool)
            verify(find(tool, "headline").text.indexOf("命中 12 项") === 0)
            compare(findAll(tool, it => it.objectName === "item", []).length, 8)

            const fox = find(sheet, "card:org.mozilla.firefox")
            verify(fox)
            verify(find(fox, "browserSection").visible)
            const switches = findAll(fox, it => it.objectName === "deleteSwitch" && it.visible, [])
            compare(switches.length, 2)  // personal and sensitive: one flag
            verify(!switches[0].on && !switches[1].on)
            click(switches[0])
            tryVerify(() => {
                const now = findAll(find(visibleNamed(overlay(), "residueSheet")[0], "card:org.mozilla.firefox"),
                                    it => it.objectName === "deleteSwitch" && it.visible, [])
                return now.length === 2 && now[0].on && now[1].on
            })

            click(find(visibleNamed(overlay(), "residueSheet")[0], "closeResidues"))
            compare(un().residueShown, false)
            compare(un().residues.count, 0)
            un().scan()
            tryCompare(un(), "residueShown", true, 10000)
            tryCompare(sw, "isScanningApp", false, 10000)
            const cards = un().residues
            let kept = false
            for (let i = 0; i < cards.count; ++i) {
                // 257: the card's bundle identifier; 262: its delete-personal flag.
                if (cards.data(cards.index(i, 0), 257) === "org.mozilla.firefox") kept = cards.data(cards.index(i, 0), 262)
            }
            verify(kept)  // the flag outlives the sheet
        }

        function test_5_leavingTheTabStartsThePageAfresh() {
            const first = page()
            first.uninstall.chooseAppFilter(1)
            sw.appSearch = "o"
            sw.softwareSubTab = SoftwareState.Startup
            tryVerify(() => first.startup.items.count > 0, 10000)
            first.startup.chooseStartupFilter(2)
            AppState.tab = "optimize"
            tryVerify(() => view() === null || page() !== first)
            AppState.tab = "software"
            tryVerify(() => view() !== null && page() !== null && page() !== first)
            const second = page()
            verify(second !== first)
            compare(second.uninstall.appFilter, 0)
            compare(second.startup.startupFilter, 0)
            compare(second.startup.startupErrorText, "")
            compare(sw.softwareSubTab, SoftwareState.Startup)  // kept by AppState
            compare(sw.appSearch, "o")
            sw.softwareSubTab = SoftwareState.Uninstall
        }

        function test_6_updateSubTab() {
            sw.softwareSubTab = SoftwareState.Update
            tryVerify(() => find(view(), "updateTab") !== null)
            const tab = find(view(), "updateTab")
            compare(find(tab, "updateTitle").text, "3 个应用带更新源")
            compare(find(tab, "updateStatus").text, "读取各 App 的更新源，与本机版本比较")
            click(find(tab, "feedButton"))
            tryCompare(up(), "isChecking", false, 10000)
            tryVerify(() => find(tab, "updateStatus").text.indexOf("发现 2 个更新 · 已检查 ") === 0)
            const fox = find(tab, "updateRow:org.mozilla.firefox")
            compare(find(fox, "newer").text, "→ 121.0")
            verify(find(fox, "pageLink").visible)
            const notes = find(tab, "updateRow:com.example.Notes")
            compare(find(notes, "newer").text, "→ 2.1")
            verify(!find(notes, "pageLink").visible)
            const zed = find(tab, "updateRow:dev.zed.Zed")
            compare(find(zed, "trailing").text, "已是最新")

            // Offered once brew is found (the fixture puts one on the path).
            tryVerify(() => find(tab, "brewButton").visible, 10000)
            click(find(tab, "brewButton"))
            tryVerify(() => up().packages.count === 2, 10000)
            compare(find(tab, "brewHeading").text, "Homebrew 待更新 2 个")
            tryVerify(() => find(tab, "brewRow:jq") !== null)
            click(find(find(tab, "brewRow:jq"), "upgrade"))
            tryVerify(() => find(find(tab, "brewRow:jq"), "progress").visible)
            click(find(find(tab, "brewRow:iterm2"), "upgrade"))
            tryVerify(() => find(tab, "brewMessage").text.indexOf("iterm2 升级失败：") === 0, 10000)
            verify(find(find(tab, "brewRow:jq"), "progress").visible)  // still upgrading
            fixture.releaseBrew()
            tryCompare(find(tab, "brewMessage"), "text", "jq 已升级", 10000)
            tryVerify(() => !find(find(tab, "brewRow:jq"), "progress").visible, 10000)
            sw.softwareSubTab = SoftwareState.Uninstall
        }

        function test_7_startupSubTab() {
            sw.softwareSubTab = SoftwareState.Startup
            tryVerify(() => st().items.count === 5, 10000)
            const tab = find(view(), "startupTab")
            compare(find(tab, "startupTitle").text, "5 个启动项")
            verify(!find(tab, "startupError").visible)
            tryVerify(() => find(tab, "startupRow:syncthing") !== null)
            // A system unit is locked; a system entry is the user's to hide.
            verify(!find(find(tab, "startupRow:pipewire"), "switch").enabled)
            verify(find(find(tab, "startupRow:tracker-miner"), "switch").enabled)
            click(find(find(tab, "startupRow:syncthing"), "switch"))
            tryVerify(() => find(tab, "startupError").visible, 10000)
            compare(find(tab, "startupError").text, "无法修改启动项：Failed to enable unit: Access denied")
            sw.softwareSubTab = SoftwareState.Uninstall
        }

        function test_8_vectorOnlyIconIsDrawn() {
            fixture.addVectorIconApp()
            sw.loadInstalledApps(false)
            tryVerify(() => un().apps.count === 7, 10000)
            tryVerify(() => row("vesk-vector") !== null, 10000)
            const icon = find(row("vesk-vector"), "icon")
            verify(icon)
            tryCompare(icon, "status", Image.Ready, 10000)
            waitForRendering(icon)
            // The window as drawn, read where the icon's centre lies.
            const shot = grabImage(host)
            const at = icon.mapToItem(host, icon.width / 2, icon.height / 2)
            const c = shot.pixel(at.x, at.y)
            verify(c.r > 0.8 && c.g < 0.2 && c.b < 0.2, "the icon's centre is " + c)
        }

        // Once the list has filled, it keeps spare rows, so searches that
        // bring rows back (backspaces, a cleared search) reuse rows rather
        // than build them while the key waits for its frame.
        function test_9_searchesThatBringRowsBackBuildNone() {
            fixture.addGeneratedApps(400)
            sw.loadInstalledApps(false)
            tryVerify(() => un().apps.count === 406, 20000)
            const list = find(view(), "appList")
            // The spare rows are built in idle time once the list has filled.
            const searchesBuildNone = () => {
                tryVerify(() => !list.sparing && list.spareTarget > 0 && list.builtRows >= list.spareTarget - 2, 10000)
                const built = list.builtRows
                for (const s of ["Generated 1", "Generated 19", "Generated 199", "Generated 19", "Generated 1", "",
                                 "Generated 3", "", "Generated 19", ""]) {
                    sw.appSearch = s
                    waitForRendering(list)
                    verify(list.builtRows <= built,
                           list.builtRows + " rows after the search \"" + s + "\", " + built + " before")
                }
                compare(un().apps.count, 406)
            }
            searchesBuildNone()
            // A new order lays the list out afresh and throws its rows away:
            // the spare rows are built again.
            un().chooseSort(1)
            searchesBuildNone()
        }

        // A name is text from a file anyone can write: markup in it is shown
        // as written, not applied.
        function test_10_markupInANameIsShownAsWritten() {
            fixture.addMarkupNamedApp()
            sw.loadInstalledApps(false)
            tryVerify(() => row("vesk-markup") !== null, 10000)
            const name = find(row("vesk-markup"), "name")
            verify(name)
            const metrics = Qt.createQmlObject("import QtQuick; TextMetrics {}", host)
            metrics.font = name.font
            metrics.text = "<b>Bold</b> <i>x</i>"
            verify(Math.abs(name.contentWidth - metrics.advanceWidth) < 2,
                   "the name is " + name.contentWidth + " wide, the written text " + metrics.advanceWidth)
            metrics.destroy()
        }
    }
}
