// The kit's colour and font helpers give exactly what the views wrote inline
// before (Qt.rgba over a colour's channels, Qt.font over the body family),
// and the chip keeps its two looks.
import QtQuick
import QtTest
import Vesk.Kit

Item {
    id: scene
    width: 400; height: 300

    Chip { id: plain; text: "8 GB" }
    Chip { id: tinted; text: "OK"; tint: Theme.veskSafe; tinted: true }

    TestCase {
        name: "KitHelpers"
        when: windowShown

        function test_alphaKeepsTheChannels_data() {
            return [
                { tag: "accent", colour: Theme.tab("status").accent, opacity: 0.28 },
                { tag: "panel, raised", colour: Theme.panel, opacity: Math.min(1, Theme.panel.a * 1.6) },
                { tag: "caution", colour: Theme.veskCaution, opacity: 0.07 },
                { tag: "transparent", colour: Theme.memoryTint, opacity: 0 },
            ]
        }
        function test_alphaKeepsTheChannels(data) {
            const c = data.colour
            compare(Theme.alpha(c, data.opacity), Qt.rgba(c.r, c.g, c.b, data.opacity))
        }

        function test_whiteAndBlack() {
            for (const a of [0.045, 0.08, 0.1, 0.85, 1]) {
                compare(Theme.white(a), Qt.rgba(1, 1, 1, a), "white " + a)
                compare(Theme.black(a), Qt.rgba(0, 0, 0, a), "black " + a)
            }
        }

        function test_tintsAreTheFigures() {
            compare(Theme.memoryTint, Qt.rgba(176 / 255, 136 / 255, 1, 1))
            compare(Theme.diskTint, Qt.rgba(92 / 255, 200 / 255, 1, 1))
            compare(Theme.networkTint, Qt.rgba(134 / 255, 224 / 255, 165 / 255, 1))
            compare(Theme.batteryTint, Qt.rgba(1, 217 / 255, 128 / 255, 1))
            compare(Theme.thermalTint, Qt.rgba(1, 176 / 255, 102 / 255, 1))
            compare(Theme.blueTint, Qt.rgba(0.357, 0.549, 1, 1))
            compare(Theme.rowGroundHover, Qt.color("#0dffffff"))
            compare(Theme.checkBorder, Qt.color("#40ffffff"))
        }

        function test_systemFont_data() {
            return [
                { tag: "normal", size: 10, weight: Font.Normal },
                { tag: "figure", size: 17, weight: Font.DemiBold },
                { tag: "score", size: 30, weight: Font.Bold },
            ]
        }
        function test_systemFont(data) {
            const f = Theme.systemFont(data.size, data.weight)
            compare(f, Qt.font({ family: Theme.veskBody.family, pixelSize: data.size, weight: data.weight }))
            compare(f.pixelSize, data.size)
            compare(f.weight, data.weight)
        }

        function test_chipLooks() {
            const plainText = findChild(plain, "chipText")
            const tintedText = findChild(tinted, "chipText")
            compare(plain.color, Qt.rgba(1, 1, 1, 0.07))
            compare(plainText.font, Theme.systemFont(10))
            // A text keeps its colour in 8 bits a channel.
            compare(String(plainText.color), String(Theme.textTertiary))
            compare(tinted.color, Qt.rgba(Theme.veskSafe.r, Theme.veskSafe.g, Theme.veskSafe.b, 0.15))
            compare(tintedText.font, Theme.weighted(Theme.veskCaption, Font.DemiBold))
            compare(String(tintedText.color), "#ffffff")
            compare(plain.width, plainText.implicitWidth + 10)
            compare(tinted.width, tintedText.implicitWidth + 14)
        }
    }
}
