// The navigation bar by keyboard: Tab reaches every tab of the pill, then the
// settings button, then the update badge; Space and the arrow keys switch
// tabs; Space on the settings button opens the settings sheet.
import QtQuick
import QtTest
import Vesk.App

Item {
    id: host
    width: 1100
    height: 760

    Component {
        id: rootViewComponent
        RootView { anchors.fill: parent }
    }

    TestCase {
        name: "Keyboard"
        when: windowShown

        property var view

        function find(item, name) {
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }

        function init() {
            AppState.tab = "clean"
            AppState.showSettings = false
            view = createTemporaryObject(rootViewComponent, host)
            verify(view)
            // An update on offer, so the badge shows and takes the focus.
            find(view, "updateBadge").version = "9.9"
            wait(0)
        }

        function focusedName() {
            const item = host.Window.window.activeFocusItem
            return item ? item.objectName : ""
        }

        function test_tabReachesEveryControlOfTheBar() {
            const order = ["tab_clean", "tab_software", "tab_optimize", "tab_analyze", "tab_status",
                           "settingsButton", "updateBadge"]
            find(view, "tab_clean").forceActiveFocus()
            compare(focusedName(), order[0])
            for (let i = 1; i < order.length; ++i) {
                keyClick(Qt.Key_Tab)
                compare(focusedName(), order[i])
            }
            for (let i = order.length - 2; i >= 0; --i) {
                keyClick(Qt.Key_Backtab)
                compare(focusedName(), order[i])
            }
        }

        function test_keysSwitchTabs() {
            find(view, "tab_clean").forceActiveFocus()
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Tab)
            keyClick(Qt.Key_Space)
            compare(AppState.tab, "optimize")
            keyClick(Qt.Key_Right)
            compare(AppState.tab, "analyze")
            compare(focusedName(), "tab_analyze")  // the focus follows the selection
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)
            compare(AppState.tab, "software")
            keyClick(Qt.Key_Left)
            keyClick(Qt.Key_Left)  // past the first tab: round to the last
            compare(AppState.tab, "status")
            keyClick(Qt.Key_Return)
            compare(AppState.tab, "status")
        }

        function test_spaceOnTheSettingsButtonOpensSettings() {
            find(view, "settingsButton").forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(AppState.showSettings, true)
        }

        function test_screenReadersSeeARadioGroupAndButtons() {
            const tab = find(view, "tab_software")
            compare(tab.Accessible.role, Accessible.RadioButton)
            compare(tab.Accessible.name, "软件")
            compare(find(view, "tab_clean").Accessible.checked, true)
            compare(tab.Accessible.checked, false)
            compare(find(view, "settingsButton").Accessible.role, Accessible.Button)
            compare(find(view, "settingsButton").Accessible.name, "设置")
            compare(find(view, "updateBadge").Accessible.role, Accessible.Button)
            compare(find(view, "updateBadge").Accessible.name, "更新 9.9")
        }
    }
}
