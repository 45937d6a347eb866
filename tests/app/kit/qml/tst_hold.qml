import QtQuick
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 400; height: 200

    HoldToConfirmButton {
        id: button
        x: 20; y: 20
        title: "移到废纸篓"
        doneTitle: "已完成"
        tint: "#7aa5ff"
        holdDuration: 0.3
        property int confirms: 0
        property real confirmedAt: 0
        onConfirm: { confirms += 1; confirmedAt = Date.now() }
    }

    TestCase {
        name: "HoldToConfirm"
        when: windowShown

        function init() {
            button.enabled = true
            button.visible = true
            button.holdDuration = 0.3
            button.confirms = 0
            // Any leftover done state from the previous case runs out first.
            tryCompare(button, "holding", false, 3000)
            tryCompare(button, "completed", false, 3000)
        }

        function test_release_before_the_duration_never_confirms() {
            button.holdDuration = 1.0   // room for a slow machine between press and release
            mousePress(button, 100, 23)
            verify(button.holding)
            wait(150)
            mouseRelease(button, 100, 23)
            compare(button.holding, false)
            wait(1200)  // well past the hold duration
            compare(button.confirms, 0)
            compare(button.completed, false)
        }

        function test_click_never_confirms() {
            mouseClick(button, 100, 23)
            wait(500)
            compare(button.confirms, 0)
            compare(button.holding, false)
        }

        function test_full_hold_confirms_once_and_resets_after_done_time() {
            mousePress(button, 100, 23)
            // The drag keeps reporting changes during the hold.
            for (var i = 0; i < 5; ++i) { mouseMove(button, 100 + i, 23); wait(20) }
            tryCompare(button, "completed", true, 2000)
            compare(button.confirms, 1)
            mouseMove(button, 120, 23)
            mouseRelease(button, 120, 23)  // a release in the done state changes nothing
            compare(button.completed, true)
            compare(button.holding, true)
            // A click during the done state does not start anything either.
            mouseClick(button, 100, 23)
            tryCompare(button, "completed", false, 3000)
            var shown = Date.now() - button.confirmedAt
            verify(shown >= 1790, "done state lasted " + shown + " ms")
            compare(button.holding, false)
            tryCompare(button, "fill", 0, 2000)
            compare(button.confirms, 1)
        }

        function test_press_kept_down_past_the_done_state_confirms_once() {
            mousePress(button, 100, 23)
            tryCompare(button, "completed", true, 2000)
            tryCompare(button, "completed", false, 3000)
            mouseMove(button, 110, 23)
            wait(500)  // longer than another hold
            compare(button.confirms, 1)
            compare(button.holding, false)
            mouseRelease(button, 110, 23)
            compare(button.confirms, 1)
        }

        function test_keyboard_needs_a_held_key() {
            button.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            wait(500)
            compare(button.confirms, 0)
            keyPress(Qt.Key_Space)
            tryCompare(button, "completed", true, 2000)
            keyRelease(Qt.Key_Space)
            compare(button.confirms, 1)
        }

        // X's key repeat, as Qt often passes it on: a release and a press of
        // the held key every 40 ms, neither marked as a repeat.
        function test_key_repeat_as_release_and_press_pairs_keeps_the_hold() {
            button.holdDuration = 0.6
            button.forceActiveFocus()
            for (const key of [Qt.Key_Space, Qt.Key_Return]) {
                button.confirms = 0
                tryCompare(button, "completed", false, 3000)
                keyPress(key)
                let pairs = 0
                while (!button.completed && pairs < 100) {
                    wait(40)
                    keyRelease(key)
                    keyPress(key)
                    ++pairs
                    verify(button.holding, "the hold ended after " + pairs + " pairs")
                }
                keyRelease(key)
                compare(button.completed, true)
                compare(button.confirms, 1)
            }
            // A release that no press follows still ends a hold early.
            tryCompare(button, "completed", false, 3000)
            button.confirms = 0
            keyPress(Qt.Key_Space)
            wait(100)
            keyRelease(Qt.Key_Space)
            tryCompare(button, "holding", false, 1000)
            wait(800)
            compare(button.confirms, 0)
        }

        function test_focus_loss_cancels_a_keyboard_hold() {
            button.forceActiveFocus()
            keyPress(Qt.Key_Space)
            verify(button.holding)
            button.focus = false
            compare(button.holding, false)
            wait(500)
            compare(button.confirms, 0)
        }

        function test_disabling_or_hiding_cancels_the_hold() {
            mousePress(button, 100, 23)
            verify(button.holding)
            button.enabled = false
            compare(button.holding, false)
            wait(500)
            compare(button.confirms, 0)
            mouseRelease(button, 100, 23)

            button.enabled = true
            mousePress(button, 100, 23)
            verify(button.holding)
            button.visible = false
            compare(button.holding, false)
            wait(500)
            compare(button.confirms, 0)
        }

        function test_tinted_label_colour_follows_the_hold() {
            compare(Qt.colorEqual(button.labelColor, button.tint), true)
            mousePress(button, 100, 23)
            compare(Qt.colorEqual(button.labelColor, "white"), true)
            tryCompare(button, "completed", true, 2000)
            compare(Qt.colorEqual(button.labelColor, "white"), true)
            mouseRelease(button, 100, 23)
        }

        function test_size_floor_whatever_the_title() {
            compare(button.height, 46)
            compare(button.width, 200)
            const saved = button.title
            button.title = "按"
            compare(button.width, 200)
            // A long title widens the button unless its width is given; then it
            // shrinks, and is cut to one line.
            button.title = "按住不放以将所选的全部项目移到废纸篓并释放磁盘空间"
            verify(button.implicitWidth > 200)
            button.width = 200
            const label = findChild(button, "title")
            tryVerify(() => label.truncated, 1000)
            compare(label.lineCount, 1)
            verify(label.x + label.width <= 200)
            button.width = Qt.binding(() => button.implicitWidth)
            button.title = saved
        }
    }
}
