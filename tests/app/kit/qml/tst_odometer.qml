import QtQuick
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 400; height: 200

    OdometerText { id: figure; text: "9" }
    Item {
        y: 60; width: 60; height: 40
        OdometerText { id: squeezed; width: 60; text: "123.45 GB" }
    }

    TestCase {
        name: "OdometerText"
        when: windowShown

        function cells() {
            const strip = findChild(figure, "strip")
            const out = []
            for (let i = 0; i < strip.children.length; ++i)
                if (strip.children[i].glyph !== undefined) out.push(strip.children[i])
            out.sort((a, b) => a.cellX - b.cellX)
            return out
        }

        function test_nine_to_ten_widens_by_one_digit() {
            figure.text = "9"
            const one = figure.implicitWidth
            figure.text = "10"
            compare(figure.implicitWidth, 2 * one)
            const c = cells()
            compare(c.length, 2)
            compare(c[0].glyph, "1")
            compare(c[1].glyph, "0")
            // The cell that held the 9 moves right by exactly one digit.
            compare(c[1].cellX, one)
            // The changed digit rolls into place.
            verify(c[1].roll < 1)
            tryCompare(c[1], "roll", 1, 2000)
        }

        function test_same_text_starts_no_roll() {
            figure.text = "42"
            const c = cells()
            tryCompare(c[1], "roll", 1, 2000)
            figure.text = "42"
            compare(c[0].roll, 1)
            compare(c[1].roll, 1)
        }

        function test_too_long_text_shrinks_to_half_then_cuts() {
            verify(squeezed.implicitWidth > 60)
            if (squeezed.implicitWidth * 0.5 <= 60) {
                compare(squeezed.truncated, false)
                compare(squeezed.fitScale, 60 / squeezed.implicitWidth)
            }
            squeezed.text = "已释放 123,456,789 字节的空间"
            verify(squeezed.implicitWidth * 0.5 > 60)
            compare(squeezed.truncated, true)
            compare(findChild(squeezed, "strip").visible, false)
            const cut = findChild(squeezed, "cut")
            compare(cut.visible, true)
            compare(cut.scale, 0.5)
            verify(cut.truncated)
        }
    }
}
