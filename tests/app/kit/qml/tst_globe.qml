import QtQuick
import QtTest
import Vesk.Kit

// The decorations as pages use them from QML.
TestCase {
    name: "Globe"
    when: windowShown
    width: 300
    height: 300

    StormGlobe { id: globe; size: 120 }
    PlanetView { id: moon; kind: "moon"; diameter: 48 }
    PlanetView { id: sun; kind: "sun"; diameter: 30; animated: true }

    function test_globeFallsBackToTheAnimatedEarth() {
        compare(globe.showsVideo, false)
        compare(globe.implicitWidth, 120)
        compare(globe.children.length, 1)
        compare(globe.children[0].kind, "earth")
        compare(globe.children[0].animated, true)
        globe.size = 90
        // The disc is 90; the painted box around it also holds the glow.
        compare(globe.children[0].width, Math.ceil(90 * globe.children[0].haloScale) + 2)
    }

    function test_planetFramesItselfAndIsNamed() {
        compare(moon.implicitWidth, 48)
        compare(moon.Accessible.name, L10n.t("月球"))
        compare(sun.Accessible.name, L10n.t("太阳"))
    }
}
