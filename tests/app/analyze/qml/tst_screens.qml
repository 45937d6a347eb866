// Pictures of the analyze page for people to look at: analysing (dashed
// tiles), the whole disk with its usage line, a folder folded and unfolded
// (a lower-bound size among them), a hovered tile, the largest files, both
// alerts, the cleanable sheet filled and empty, and the banner. Saved only
// when shotsFolder is set (scripts/analyze-screenshots.sh).
import QtQuick
import QtQuick.Controls
import QtTest
import Vesk.App
import Vesk.Kit

Rectangle {
    id: host
    width: shotsSize ? parseInt(shotsSize.split("x")[0]) : 1180
    height: shotsSize ? parseInt(shotsSize.split("x")[1]) : 820
    readonly property var theme: Theme.tab("analyze")
    gradient: Gradient {
        GradientStop { position: 0; color: host.theme.gradientTop }
        GradientStop { position: 1; color: host.theme.gradientBottom }
    }

    Component {
        id: pageComponent
        AnalyzeView { anchors.fill: parent; anchors.topMargin: 24; analyzeState: fixture.state }
    }

    TestCase {
        name: "Screens"
        when: windowShown
        property var view

        function find(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const hit = find(item.children[i], name)
                if (hit) return hit
            }
            return null
        }
        function shot(name) {
            wait(350)  // the sheets' and alerts' opening animations
            waitForRendering(host)
            const target = host.Window.window.contentItem
            let saved = false
            target.grabToImage(function (image) {
                image.saveToFile(shotsFolder + "/analyze-" + name + ".png")
                saved = true
            })
            tryVerify(() => saved, 5000)
        }
        function init() {
            if (!shotsFolder) skip("no shotsFolder")
            fixture.reset()
        }
        function open() {
            view = createTemporaryObject(pageComponent, host)
            waitForRendering(view)
        }
        function ready() { tryVerify(() => fixture.state.analysisPending === 0, 5000) }

        function test_1_analysing() {
            fixture.hold("/Users/me")
            open()
            tryVerify(() => find(view, "treemap").tileCount === 3)
            shot("01-analysing")
            fixture.release()
            ready()
        }
        function test_2_root() {
            fixture.setResults(6)
            open()
            ready()
            shot("02-root")
        }
        function test_3_folder() {
            fixture.setResults(6)
            open()
            ready()
            view.page.drillInto("/Users/me")
            tryCompare(view.page, "pathLine", "/Users/me")
            shot("03-folder-folded")
            view.page.toggleSmallItems()
            shot("04-folder-unfolded")
            const map = find(view, "treemap")
            const f = map.tileFrame(1)
            mouseMove(map, f.x + f.width / 2, f.y + f.height / 2)
            tryVerify(() => map.hoveredPath !== "")
            shot("05-hovered-tile")
            view.page.subTab = AnalyzeState.Largest
            shot("06-largest-files")
            view.page.askTrash("/Users/me/Downloads/ubuntu.iso")
            shot("07-confirm-alert")
            // A reason as the engine words it, which the interface translates.
            fixture.refuse("/Users/me/Downloads/ubuntu.iso", "受保护的系统路径：/Users/me/Downloads/ubuntu.iso")
            view.page.confirmTrash()
            tryVerify(() => view.page.hasTrashError)
            shot("08-error-alert")
            view.page.dismissError()
            view.page.subTab = AnalyzeState.Directory
            view.page.openCleanable()
            shot("09-cleanable-sheet")
            view.page.closeCleanable()
        }
        function test_4_emptySheetAndBanner() {
            fixture.setResults(2)
            fixture.setFullDiskAccess(false)
            open()
            ready()
            view.page.drillInto("/Applications")
            tryCompare(view.page, "pathLine", "/Applications")
            shot("10-banner")
            // The sheet open when the clean results go (a clean ran): the
            // explanation in place of the list.
            view.page.drillUp()
            view.page.openCleanable()
            fixture.setResults(0)
            shot("11-cleanable-sheet-empty")
            view.page.closeCleanable()
        }
    }
}
