import QtQuick
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 300; height: 200

    SectionLabel { id: plain; width: 300; title: "recent items" }
    SectionLabel { id: noted; y: 40; width: 300; title: "größe"; accessory: "3 项" }
    SectionLabel { id: upper; y: 80; title: "ÉTÉ 2024" }
    SectionLabel { id: digits; y: 120; title: "1 · 2 — 3" }
    SectionLabel { id: narrow; y: 160; width: implicitWidth; title: "a"; accessory: "b" }

    TestCase {
        name: "SectionLabel"
        when: windowShown

        function titleOf(l) { return findChild(l, "title") }
        function accessoryOf(l) { return findChild(l, "accessory") }

        function test_title_is_upper_cased_with_tracking() {
            compare(titleOf(plain).text, "RECENT ITEMS")
            compare(titleOf(plain).font.bold, true)
            compare(titleOf(plain).font.letterSpacing, 1.5)
            compare(accessoryOf(plain).visible, false)
            compare(titleOf(plain).x, 0)
            compare(titleOf(noted).text, "GRÖSSE")   // Unicode upper-casing
        }

        function test_text_without_lower_case_letters_is_unchanged() {
            compare(titleOf(upper).text, "ÉTÉ 2024")
            compare(titleOf(digits).text, "1 · 2 — 3")
        }

        function test_accessory_sits_at_the_trailing_end() {
            const note = accessoryOf(noted)
            compare(note.visible, true)
            compare(note.text, "3 项")
            compare(note.x + note.width, noted.width)
            const t = titleOf(narrow), n = accessoryOf(narrow)
            compare(n.x - (t.x + t.width), 12)
        }
    }
}
