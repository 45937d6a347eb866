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
            sw.softwareSubTab = SoftwareState.Uninstall
            const pageHost = createTemporaryObject(hostComponent, host)
            const page = () => pageHost.current.page
            const un = () => page().uninstall
            const up = () => page().updates
            const st = () => page().startup
            tryVerify(() => un().apps.count === 6 && !sw.isLoadingApps, 10000)
            tryCompare(sw, "isCheckingAppUpdates", false, 10000)
            un().toggleApp("z.tool")
            un().toggleApp("org.mozilla.firefox")
            save("software-uninstall")

            un().scan()
            tryCompare(sw, "isScanningApp", false, 10000)
            save("software-leftovers")
            un().closeResidues()

            sw.softwareSubTab = SoftwareState.Update
            up().checkUpdates()
            tryCompare(up(), "isChecking", false, 10000)
            up().checkBrew()
            tryVerify(() => up().packages.count === 2, 10000)
            up().upgradeBrew("iterm2")
            tryVerify(() => up().brewMessageText.length > 0, 10000)
            up().upgradeBrew("jq")
            save("software-update")
            fixture.releaseBrew()
            const brewing = () => {
                const rows = up().packages
                for (let i = 0; i < rows.count; ++i) {
                    if (rows.data(rows.index(i, 0), 260)) return true
                }
                return false
            }
            tryVerify(() => !brewing(), 10000)

            sw.softwareSubTab = SoftwareState.Uninstall
            un().toggleApp("z.tool")
            un().toggleApp("org.mozilla.firefox")
            un().toggleApp("com.example.Bad")
            un().toggleApp("com.example.Atlas")
            un().uninstall()
            tryCompare(un(), "resultShown", true, 10000)
            save("software-result")
            un().closeResults()

            sw.softwareSubTab = SoftwareState.Startup
            tryVerify(() => st().items.count === 5, 10000)
            save("software-startup")
            const rows = st().items
            let sync = ""
            for (let i = 0; i < rows.count; ++i) {
                if (rows.data(rows.index(i, 0), 257) === "syncthing") sync = rows.data(rows.index(i, 0), 261)
            }
            st().toggle(sync, false)
            tryVerify(() => st().startupErrorText.length > 0, 10000)
            save("software-startup-error")
            sw.softwareSubTab = SoftwareState.Uninstall
        }
    }
}
