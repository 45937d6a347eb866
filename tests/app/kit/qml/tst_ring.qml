import QtQuick
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 400; height: 300

    ProgressRing {
        id: ring
        width: 120; height: 100
        progress: 0.2
        lineWidth: 8
        center: Component { Text { objectName: "percent"; text: "20%" } }
    }
    StatusMorph { id: morph; x: 200; outcome: StatusMorph.Failure; size: 60 }

    TestCase {
        name: "ProgressRingAndStatusMorph"
        when: windowShown

        function test_ring_fits_the_smaller_side_with_the_centre_in_the_middle() {
            compare(ring.radius, 50)
            const c = findChild(ring, "percent")
            verify(c !== null)
            const p = c.mapToItem(ring, c.width / 2, c.height / 2)
            fuzzyCompare(p.x, 60, 0.5)
            fuzzyCompare(p.y, 50, 0.5)
        }

        function test_progress_change_animates_the_arc_end() {
            ring.progress = 0.2
            tryCompare(ring, "shownTrim", 0.2, 2000)
            ring.progress = 0.7
            compare(ring.trimEnd, 0.7)
            verify(ring.shownTrim < 0.7)   // on its way
            tryCompare(ring, "shownTrim", 0.7, 2000)
        }

        function test_out_of_range_progress() {
            ring.progress = -1
            compare(ring.trimEnd, 0.001)
            ring.progress = 1.5
            compare(ring.trimEnd, 1)
            ring.progress = NaN
            compare(ring.trimEnd, 1)
        }

        function test_morph_colour_follows_the_outcome() {
            verify(Qt.colorEqual(morph.color, Theme.veskCaution))
            morph.outcome = StatusMorph.Success
            verify(Qt.colorEqual(morph.color, Theme.veskSage))
            morph.outcome = StatusMorph.Failure
            compare(morph.width, 60)
            compare(morph.height, 60)
        }

        function test_morph_plays_on_show_and_on_every_trigger_change() {
            tryCompare(morph, "appeared", 1, 3000)
            morph.trigger = !morph.trigger
            compare(morph.appeared, 0)
            tryCompare(morph, "appeared", 1, 3000)
            morph.trigger = !morph.trigger
            compare(morph.appeared, 0)
            tryCompare(morph, "appeared", 1, 3000)
        }
    }
}
