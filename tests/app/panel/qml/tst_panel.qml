import QtQuick
import QtQuick.Window
import QtTest
import Vesk.Kit
import Vesk.App

Item {
    id: root
    width: 400
    height: 900

    Component {
        id: panelWindow
        Window {
            property alias panel: thePanel
            // Tall enough for the whole panel, so every button is on screen.
            width: 360
            height: 1000
            MenuBarPanel { id: thePanel; anchors.fill: parent; monitor: rig.monitor }
        }
    }

    // What else in this program could take the ending input: a click target
    // and application-wide shortcuts, which fire whichever window has focus.
    Rectangle {
        id: target
        y: 800
        width: 200
        height: 100
        property int clicks: 0
        property int aKeys: 0
        property int bKeys: 0
        MouseArea { anchors.fill: parent; onPressed: target.clicks++ }
        Shortcut { sequence: "A"; context: Qt.ApplicationShortcut; onActivated: target.aKeys++ }
        Shortcut { sequence: "B"; context: Qt.ApplicationShortcut; onActivated: target.bKeys++ }
    }

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "PanelLifecycle"
        when: windowShown

        function test_showingAndHidingFlipsTheWatchedStateAndStarts() {
            const window = createTemporaryObject(panelWindow, root)
            verify(!rig.monitor.menuPanelVisible)
            const before = rig.startCalls()
            for (let round = 1; round <= 2; ++round) {
                window.show()
                tryVerify(() => rig.monitor.menuPanelVisible)
                compare(rig.startCalls(), before + round)
                window.hide()
                tryVerify(() => !rig.monitor.menuPanelVisible)
            }
        }

        function test_processCardOnlyWithRowsToShow() {
            const window = createTemporaryObject(panelWindow, root)
            window.show()
            rig.publishHealthy()
            const card = find(window.panel, "processCard")
            verify(card.visible)
            rig.publishOnlyVesk()
            verify(!card.visible)
            window.hide()
        }

        // New figures for the same number of processes refill the rows in
        // place: the rows are not built again every two seconds.
        function test_newFiguresRefillTheSameRows() {
            const window = createTemporaryObject(panelWindow, root)
            window.show()
            rig.publishHealthyWithFirefoxAt(12)
            const rows = find(window.panel, "processRows")
            verify(rows.count > 0)
            const first = rows.itemAt(0)
            compare(first.modelData.name, "firefox")
            const before = first.modelData.cpuText
            rig.publishHealthyWithFirefoxAt(40)
            compare(rows.itemAt(0), first)
            verify(first.modelData.cpuText !== before)
            compare(first.modelData.cpuText, window.panel.model.topProcesses[0].cpuText)
            window.hide()
        }

        function test_unreadableFanNoteIsShownWholeInEitherLanguage() {
            const window = createTemporaryObject(panelWindow, root)
            window.show()
            rig.publishStrained()   // fans unreadable: the note about the helper
            const note = find(window.panel, "fanNote")
            const before = AppState.language
            for (const lang of ["zh-Hans", "en"]) {
                AppState.language = lang
                wait(0)
                verify(note.text.endsWith("(M6)") || note.text.endsWith("（M6）"), note.text)
                verify(!note.truncated, lang + ": cut at " + note.width + " px")
                compare(note.lineCount, lang === "en" ? 2 : 1, lang)
            }
            AppState.language = before
            window.hide()
        }

        // The tray's window is as tall as the panel's content: with every card
        // shown (battery, top processes, a strained machine) nothing scrolls in
        // either language, the bottom buttons are on screen and the pressure
        // badge reads whole.
        function test_fullPanelFitsItsWindowWithTheBadgeWhole() {
            const window = createTemporaryObject(panelWindow, root)
            window.height = Qt.binding(function() { return window.panel.implicitHeight })
            window.show()
            const before = AppState.language
            for (const machine of ["healthy", "strained"]) {
                if (machine === "healthy") rig.publishHealthy(); else rig.publishStrained()
                for (const lang of ["zh-Hans", "en"]) {
                    AppState.language = lang
                    wait(50)
                    const what = machine + "/" + lang
                    verify(find(window.panel, "batteryCard").visible, what)
                    verify(find(window.panel, "processCard").visible, what)
                    const footer = find(window.panel, "statsFooter")
                    const bottom = footer.mapToItem(window.panel, 0, footer.height).y
                    verify(bottom <= window.panel.height - 8, what + ": footer ends at " + bottom)
                    const badge = find(window.panel, "pressureBadgeText")
                    verify(badge.visible && badge.text !== "", what)
                    verify(!badge.truncated, what + ": badge cut, " + badge.width + " px for " + badge.text)
                    const title = find(window.panel, "memoryCard")
                    verify(badge.mapToItem(title, 0, 0).y > 12, what + ": the badge sits on the title line")
                }
            }
            AppState.language = before
            window.hide()
        }

        function test_sparklineDrawsOnlyFromTwoValues() {
            const window = createTemporaryObject(panelWindow, root)
            window.show()
            rig.publishHealthy()
            const line = find(window.panel, "networkSparkline")
            verify(line.visible)
            compare(line.points.length, rig.monitor.net.history.length)
            compare(line.points[0].x, 0)
            window.hide()
        }
    }

    TestCase {
        name: "Blackout"
        when: windowShown

        function init() {
            rig.shortenBlackout(300)
            target.clicks = target.aKeys = target.bKeys = 0
        }
        function cleanup() { CleaningMode.exit() }

        function test_coversThePrimaryScreenOnTop() {
            CleaningMode.enter()
            verify(CleaningMode.active)
            verify(rig.blackoutOnTop())
            compare(rig.blackoutFrame(), rig.primaryScreenFrame())
        }

        function test_aClickEndsItAndReachesNothingElse() {
            mouseClick(target)
            compare(target.clicks, 1)
            CleaningMode.enter()
            mouseClick(target)
            verify(!CleaningMode.active)
            compare(target.clicks, 1)
        }

        function test_aKeyEndsItAndReachesNothingElseAndTheTimerNeverFires() {
            keyClick(Qt.Key_A)
            compare(target.aKeys, 1)
            CleaningMode.enter()
            keyClick(Qt.Key_A)
            verify(!CleaningMode.active)
            compare(target.aKeys, 1)
            wait(600)
            compare(rig.timerFires, 0)
            // The keys after it work as usual.
            keyClick(Qt.Key_B)
            keyClick(Qt.Key_A)
            compare(target.bKeys, 1)
            compare(target.aKeys, 2)
        }

        function test_modifiersMovesWheelAndReleasesPass() {
            CleaningMode.enter()
            rig.shortenBlackout(60000)  // no time-out during this test
            CleaningMode.exit()
            CleaningMode.enter()
            keyPress(Qt.Key_Shift)
            keyRelease(Qt.Key_Shift)
            mouseMove(target, 10, 10)
            mouseWheel(target, 10, 10, 0, 120)
            mouseRelease(target, 10, 10)
            verify(CleaningMode.active)
            keyClick(Qt.Key_Escape)
            verify(!CleaningMode.active)
        }

        function test_aSecondEnterDoesNothing() {
            CleaningMode.enter()
            const first = rig.blackoutWindow()
            CleaningMode.enter()
            compare(rig.blackoutWindow(), first)
            compare(rig.timerStarts, 1)
        }

        function test_endsByItselfAfterTheTimeOut() {
            CleaningMode.enter()
            tryVerify(() => !CleaningMode.active, 3000)
            compare(rig.timerFires, 1)
            CleaningMode.exit()  // harmless while off
            verify(!CleaningMode.active)
        }
    }

    TestCase {
        name: "Actions"
        when: windowShown

        function shownPanel() {
            const window = createTemporaryObject(panelWindow, root)
            window.show()
            waitForRendering(window.panel)
            return window
        }

        function test_cleanNowFromTheStatusTabBringsTheOneMainWindowAndStartsOneScan() {
            const window = shownPanel()
            rig.countScans(window.panel.model)
            rig.mainWindow().hide()
            AppState.tab = "status"
            const before = rig.scans
            mouseClick(find(window.panel, "cleanNowButton"))
            verify(rig.mainWindow().visible)
            compare(rig.mainWindowCount(), 1)
            compare(AppState.tab, "clean")
            tryCompare(rig, "scans", before + 1)
            wait(100)
            compare(rig.scans, before + 1)
            window.hide()
        }

        function test_openMainWindowReusesTheWindow() {
            const window = shownPanel()
            const main = rig.mainWindow()
            main.hide()
            mouseClick(find(window.panel, "openMainButton"))
            verify(main.visible)
            compare(rig.mainWindow(), main)
            compare(rig.mainWindowCount(), 1)
            window.hide()
        }

        function test_keepAwakeToggleSurvivesReopening() {
            let window = shownPanel()
            const toggle = find(window.panel, "awakeToggle")
            compare(toggle.title, "常亮")
            mouseClick(toggle)
            compare(toggle.title, "常亮中")
            window.destroy()
            wait(0)
            window = shownPanel()
            compare(find(window.panel, "awakeToggle").title, "常亮中")
            mouseClick(find(window.panel, "awakeToggle"))
            compare(find(window.panel, "awakeToggle").title, "常亮")
            window.hide()
        }
    }
}
