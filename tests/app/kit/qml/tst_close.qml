import QtQuick
import QtQuick.Controls
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 400; height: 300

    Popup {
        id: sheet
        width: 200; height: 120
        closePolicy: Popup.NoAutoClose   // only the button closes it
        SheetCloseButton { id: closeButton; anchors.right: parent.right; anchors.top: parent.top }
    }

    Item {
        id: custom
        property int closes: 0
        SheetCloseButton { id: own; visible: false; dismiss: () => custom.closes += 1 }
    }

    Window {
        id: sheetWindow
        transientParent: scene.Window.window
        width: 200; height: 100
        SheetCloseButton { id: windowClose }
    }
    // Outside any sheet (hidden, so that its Escape does not compete).
    SheetCloseButton { id: stray; visible: false }

    TestCase {
        name: "SheetCloseButton"
        when: windowShown

        function init() {
            scene.Window.window.requestActivate()
            tryCompare(scene.Window.window, "active", true)
            sheet.open()
            tryCompare(sheet, "opened", true)
        }
        function cleanup() { sheet.close(); tryCompare(sheet, "visible", false) }

        function test_escape_closes_the_sheet() {
            keyClick(Qt.Key_Escape)
            tryCompare(sheet, "visible", false)
        }

        function test_click_closes_the_sheet() {
            mouseClick(closeButton, 13, 13)
            tryCompare(sheet, "visible", false)
        }

        function test_click_outside_the_circle_does_nothing() {
            mouseClick(closeButton, 1, 1)
            wait(100)
            compare(sheet.visible, true)
        }

        function test_given_dismiss_is_called_instead() {
            own.close()
            compare(custom.closes, 1)
        }

        function test_sheet_window_closes() {
            sheetWindow.show()
            tryCompare(sheetWindow, "visible", true)
            windowClose.close()
            tryCompare(sheetWindow, "visible", false)
        }

        function test_main_window_is_never_closed() {
            stray.close()
            wait(50)
            compare(scene.Window.window.visible, true)
            compare(sheet.visible, true)
        }

        function test_hidden_button_does_not_answer_escape() {
            closeButton.visible = false
            keyClick(Qt.Key_Escape)
            wait(100)
            compare(sheet.visible, true)
            closeButton.visible = true
        }
    }
}
