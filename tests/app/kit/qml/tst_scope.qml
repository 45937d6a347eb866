import QtQuick
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 420; height: 200

    SegmentedScope {
        id: scope
        width: 306
        options: ["all", "user", "system"]
        title: (o) => ({ all: "全部", user: "用户", system: "系统" })[o]
        selection: "all"
        property int activations: 0
        onActivated: activations += 1
    }
    SegmentedScope {
        id: empty
        y: 100
        width: implicitWidth
        options: []
    }

    Component {
        id: fresh
        SegmentedScope { width: 300; options: ["a", "b"]; selection: "b" }
    }

    TestCase {
        name: "SegmentedScope"
        when: windowShown

        function init() {
            scope.options = ["all", "user", "system"]
            scope.selection = "all"
            scope.activations = 0
        }
        function segmentCentre(i) {
            // 3-point insets, 2-point gaps, equal shares: (306 - 6 - 4) / 3 = 98.67
            const w = (scope.width - 6 - 4) / 3
            return Qt.point(3 + i * (w + 2) + w / 2, scope.height / 2)
        }
        function indicator() { return findChild(scope, "indicator") }

        function test_click_selects_the_segment() {
            const c = segmentCentre(2)
            mouseClick(scope, c.x, c.y)
            compare(scope.selection, "system")
            compare(scope.selectedIndex, 2)
            compare(scope.activations, 1)
            // The capsule ends under the clicked segment.
            tryVerify(() => Math.abs(indicator().x + indicator().width / 2 - c.x) < 0.5, 2000)
            const m = segmentCentre(1)
            mouseClick(scope, m.x, m.y)
            compare(scope.selection, "user")
        }

        function test_clicking_the_selected_segment_assigns_it_again() {
            const c = segmentCentre(0)
            mouseClick(scope, c.x, c.y)
            compare(scope.selection, "all")
            compare(scope.activations, 1)
        }

        function test_selection_outside_the_options_marks_nothing_until_a_click() {
            scope.selection = "network"
            compare(scope.selectedIndex, -1)
            compare(indicator().visible, false)
            const c = segmentCentre(1)
            mouseClick(scope, c.x, c.y)
            compare(scope.selection, "user")
            compare(indicator().visible, true)
            // A capsule that appears does not slide in from elsewhere.
            compare(indicator().x + indicator().width / 2, c.x)
        }

        function test_outside_change_moves_the_mark_without_sliding() {
            scope.selection = "system"
            const c = segmentCentre(2)
            compare(indicator().x + indicator().width / 2, c.x)
        }

        function test_capsule_corners_take_no_clicks() {
            // The very corner of the first segment lies outside its capsule.
            mouseClick(scope, 3.5, 3.5)
            compare(scope.activations, 0)
        }

        function test_new_scope_marks_its_selection() {
            const s = createTemporaryObject(fresh, scene)
            const mark = findChild(s, "indicator")
            tryCompare(mark, "visible", true)
            // Under the second of two equal segments: (300 - 6 - 2) / 2 = 146 wide.
            compare(mark.x, 3 + 146 + 2)
            compare(mark.width, 146)
        }

        function test_empty_options_draw_only_the_track() {
            compare(empty.implicitWidth, 6)
            compare(empty.implicitHeight, 6)
        }
    }
}
