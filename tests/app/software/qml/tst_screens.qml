// Pictures of the software page for people to look at, in Chinese: the
// three sub-tabs, both sheets and the startup error line. Saved only when
// shotsFolder is set (scripts/software-screenshots.sh); otherwise skipped.
import QtQuick
import QtTest
import Vesk.App
import Vesk.Kit

Rectangle {
    id: host
    width: 1180
    height: 820
    readonly property var theme: Theme.tab("software")
    gradient: Gradient {
        GradientStop { position: 0; color: host.theme.gradientTop }
        GradientStop { position: 1; color: host.theme.gradientBottom }
    }

    Component {
        id: hostComponent
        PageHost { anchors.fill: parent; anchors.topMargin: 24 }
    }

    TestCase {
        name: "Screens"
        when: windowShown
        readonly property var sw: AppState.software

        function save(name) {
            wait(600)  // animations and icons settle
            grabImage(host).save(shotsFolder + "/" + name + ".png")
        }

        function test_screens() {
            if (!shotsFolder) skip("no shotsFolder")
            fixture.reset()
            AppState.tab = "software"
            sw.softwareSubTab = 0
            const pageHost = createTemporaryObject(hostComponent, host)
            const page = () => pageHost.current.page
            tryVerify(() => page().appList.count === 6 && !sw.isLoadingApps, 10000)
            tryCompare(sw, "isCheckingAppUpdates", false, 10000)
            page().toggleApp("z.tool")
            page().toggleApp("org.mozilla.firefox")
            save("software-uninstall")

            page().scan()
            tryCompare(sw, "isScanningApp", false, 10000)
            save("software-leftovers")
            page().closeResidues()

            sw.softwareSubTab = 1
            page().checkUpdates()
            tryCompare(page(), "isChecking", false, 10000)
            page().checkBrew()
            tryVerify(() => page().brewRows.length === 2, 10000)
            page().upgradeBrew("iterm2")
            tryVerify(() => page().brewMessageText.length > 0, 10000)
            page().upgradeBrew("jq")
            save("software-update")
            fixture.releaseBrew()
            tryVerify(() => !page().brewRows.some(r => r.brewing), 10000)

            sw.softwareSubTab = 0
            page().toggleApp("z.tool")
            page().toggleApp("org.mozilla.firefox")
            page().toggleApp("com.example.Bad")
            page().toggleApp("com.example.Atlas")
            page().uninstall()
            tryCompare(page(), "resultShown", true, 10000)
            save("software-result")
            page().closeResults()

            sw.softwareSubTab = 2
            tryVerify(() => page().startupRows.length === 5, 10000)
            save("software-startup")
            const sync = page().startupRows.filter(r => r.label === "syncthing")[0]
            page().toggleStartup(sync.path, false)
            tryVerify(() => page().startupErrorText.length > 0, 10000)
            save("software-startup-error")
            sw.softwareSubTab = 0
        }
    }
}
