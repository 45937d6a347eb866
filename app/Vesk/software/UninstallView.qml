// The software tab's page: its header, the sub-tab selector and the chosen
// sub-tab. Its controller is made with the page, so leaving the tab starts
// the filters, checks and startup list afresh on the next visit.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Item {
    id: view
    objectName: "uninstallView"
    readonly property var sw: AppState.software
    readonly property var theme: Theme.tab("software")
    property alias page: controller

    SoftwarePage {
        id: controller
        objectName: "softwarePage"
        state: AppState.software
    }
    Component.onCompleted: controller.appear()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.topMargin: 4; Layout.bottomMargin: 12
            ColumnLayout {
                spacing: 3
                Text { text: L10n.t("软件"); font: Theme.weighted(Theme.veskTitle2, Font.Bold); color: "white" }
                Text { text: L10n.t(view.theme.slogan); font: Theme.veskFootnote; color: Theme.textTertiary }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "headerCount"
                Layout.alignment: Qt.AlignBottom
                text: controller.headerCount
                font: Theme.veskFootnote
                color: Theme.textSecondary
            }
        }

        SegmentedScope {
            objectName: "subTabs"
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: false
            Layout.preferredWidth: Math.min(320, implicitWidth + 120)
            Layout.leftMargin: 32; Layout.rightMargin: 32; Layout.bottomMargin: 12
            options: [0, 1, 2]
            title: (o) => L10n.t(["卸载", "更新", "启动项"][o])
            selection: view.sw.softwareSubTab
            onActivated: (o) => view.sw.softwareSubTab = o
        }

        Loader {
            id: subTab
            objectName: "subTab"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: view.sw.softwareSubTab === SoftwareState.Update ? updateTab
                           : view.sw.softwareSubTab === SoftwareState.Startup ? startupTab : uninstallTab
        }
    }

    Component { id: uninstallTab; SoftwareUninstallTab { page: controller.uninstall } }
    Component { id: updateTab; SoftwareUpdateTab { page: controller.updates } }
    Component { id: startupTab; SoftwareStartupTab { page: controller.startup } }
}
