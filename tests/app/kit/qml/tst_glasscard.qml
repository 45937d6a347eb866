import QtQuick
import QtQuick.Layouts
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 400; height: 300

    ColumnLayout {
        id: column
        width: 360
        GlassCard {
            id: card
            cornerRadius: 14
            padding: 16
            Text { id: inner; text: "窄" }
        }
    }

    TestCase {
        name: "GlassCard"
        when: windowShown

        function test_narrow_content_spans_the_container_at_the_leading_edge() {
            compare(card.width, 360)
            compare(card.height, inner.height + 32)
            const p = inner.mapToItem(card, 0, 0)
            compare(p.x, 16)
            compare(p.y, 16)
        }
    }
}
