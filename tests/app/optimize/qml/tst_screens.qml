// Pictures of the page for people to look at: idle, a task held running,
// a run done and a run failed. Saved only when shotsFolder is set
// (scripts/optimize-screenshots.sh); otherwise every case is skipped.
import QtQuick
import QtTest
import Vesk.App
import Vesk.Kit

Rectangle {
    id: host
    width: 1180
    height: 860
    readonly property var theme: Theme.tab("optimize")
    gradient: Gradient {
        GradientStop { position: 0; color: host.theme.gradientTop }
        GradientStop { position: 1; color: host.theme.gradientBottom }
    }

    Component {
        id: pageComponent
        OptimizeView { anchors.fill: parent; anchors.topMargin: 24 }
    }

    TestCase {
        name: "Screens"
        when: windowShown
        readonly property var opt: AppState.optimize

        function save(name) {
            wait(400)  // animations settle
            const image = grabImage(host)
            image.save(shotsFolder + "/" + name + ".png")
        }

        function test_screens() {
            if (!shotsFolder) skip("no shotsFolder")
            fakeRunner.reset()
            const view = createTemporaryObject(pageComponent, host)
            verify(view)
            tryCompare(opt, "taskCount", 22)
            opt.quickPick("noAuth")
            save("optimize-idle")

            opt.runSelected()
            fakeRunner.release(3)
            tryCompare(opt, "optimizeDoneCount", 3)
            save("optimize-running")

            fakeRunner.release(100)
            tryCompare(opt, "isOptimizing", false)
            save("optimize-done")

            fakeRunner.failWith("修复损坏配置文件", "复验未通过：位于受保护的位置")
            fakeRunner.failWith("输入法切换", "未检测到 ibus-daemon")
            opt.quickPick("clear")
            opt.toggle("修复损坏配置文件")
            opt.toggle("输入法切换")
            opt.runSelected()
            fakeRunner.release(100)
            tryCompare(opt, "isOptimizing", false)
            save("optimize-failed")
            fakeRunner.reset()

            // What this machine lists: only the rows that can run here.
            platform.useThisSystem()
            opt.quickPick("clear")
            save("optimize-this-machine")
            platform.useEveryForm()
        }
    }
}
