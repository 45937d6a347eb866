import QtQuick
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 400; height: 200

    PhaseButton {
        id: button
        title: "清理"
        successTitle: "已清理"
        systemImage: "trash"
        height: 36
        property int runs: 0
        property var pending: null
        action: () => {
            runs += 1
            return new Promise((resolve, reject) => { pending = { resolve: resolve, reject: reject } })
        }
    }

    TestCase {
        name: "PhaseButton"
        when: windowShown

        function init() {
            tryCompare(button, "phase", PhaseButtonState.Idle, 3000)
            button.runs = 0
            button.pending = null
            button.loadingTitle = undefined
        }

        function test_success_runs_once_and_returns_to_rest() {
            mouseClick(button)
            compare(button.phase, PhaseButtonState.Loading)
            compare(button.text, L10n.fill(L10n.t("%@中…"), ["清理"]))
            mouseClick(button)            // ignored while running
            compare(button.runs, 1)
            button.pending.resolve()
            tryCompare(button, "phase", PhaseButtonState.Success, 1000)
            compare(button.text, "已清理")
            mouseClick(button)            // ignored during the outcome
            compare(button.runs, 1)
            compare(button.phase, PhaseButtonState.Success)
            tryCompare(button, "phase", PhaseButtonState.Idle, 2500)
            compare(button.text, "清理")
        }

        function test_given_loading_title_is_used() {
            button.loadingTitle = "正在清理"
            mouseClick(button)
            compare(button.text, "正在清理")
            button.pending.resolve()
        }

        function test_long_error_message_is_cut_to_24_characters() {
            mouseClick(button)
            button.pending.reject(new Error("无法将项目移到废纸篓，因为磁盘已满或者该文件正在被另一个程序使用"))
            tryCompare(button, "phase", PhaseButtonState.Error, 1000)
            compare(button.text, "无法将项目移到废纸篓，因为磁盘已满或者该文件正在…")
            tryCompare(button, "phase", PhaseButtonState.Idle, 2500)
            // The message stays until the next run.
            compare(button.errorMessage, "无法将项目移到废纸篓，因为磁盘已满或者该文件正在…")
            mouseClick(button)
            compare(button.errorMessage, undefined)
            button.pending.resolve()
        }

        function test_error_shakes_on_entering_and_on_leaving() {
            const shake = findChild(button, "shake")
            verify(shake !== null)
            let starts = 0
            const count = () => { if (shake.running) starts += 1 }
            shake.runningChanged.connect(count)
            mouseClick(button)
            button.pending.reject(new Error("x"))
            tryCompare(button, "phase", PhaseButtonState.Error, 1000)
            compare(starts, 1)
            tryCompare(button, "phase", PhaseButtonState.Idle, 2500)
            compare(starts, 2)
            shake.runningChanged.disconnect(count)
        }

        function test_error_with_its_own_description_is_shown_whole() {
            mouseClick(button)
            const whole = "The helper is not installed; open Settings to install it, then try again."
            button.pending.reject({ errorDescription: whole })
            tryCompare(button, "phase", PhaseButtonState.Error, 1000)
            compare(button.text, whole)
        }

        function test_synchronous_throw_is_an_error() {
            button.action = () => { throw new Error("boom") }
            mouseClick(button)
            compare(button.phase, PhaseButtonState.Error)
            compare(button.text, "boom")
            button.action = () => { button.runs += 1; return new Promise((res, rej) => { button.pending = { resolve: res, reject: rej } }) }
        }

        function test_plain_return_is_success() {
            const saved = button.action
            button.action = () => 42
            mouseClick(button)
            tryCompare(button, "phase", PhaseButtonState.Success, 1000)
            button.action = saved
        }

        function test_error_without_text_shows_the_fallback() {
            mouseClick(button)
            button.pending.reject({ errorDescription: null, message: "" })
            tryCompare(button, "phase", PhaseButtonState.Error, 1000)
            compare(button.text, "")
        }
    }
}
