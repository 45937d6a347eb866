// The status tab: the live machine, read from AppState.monitor through the
// page's own view-model. The page starts no timer; the root view tells the
// monitor when this tab is on screen.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Flickable {
    id: page
    objectName: "monitorView"
    clip: true
    contentWidth: width
    contentHeight: stack.height + 24
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: VeskScrollBar {}

    readonly property color accent: Theme.tab("status").accent

    // The score ring and the charts scrolled wholly out of view are made
    // transparent, which Qt Quick's software renderer skips without drawing
    // them into their clip at all; `scrolledTo` is the page's contentY, so
    // the binding follows the scroll. `slack` covers strokes drawn beyond
    // the item.
    function inView(item, scrolledTo, slack) {
        if (!item) return true
        const top = item.mapToItem(page.contentItem, 0, 0).y - slack
        return top + item.height + 2 * slack > scrolledTo && top < scrolledTo + page.height
    }

    // The application's monitor; a test or a render gives the page another.
    property SystemMonitor monitor: AppState.monitor
    property alias model: vm
    StatusPageModel {
        id: vm
        monitor: page.monitor
        appState: AppState
    }

    Column {
        id: stack
        x: 32
        y: 4
        width: page.width - 64
        spacing: 14

        // Header.
        StatusHeaderCard {
            objectName: "headerCard"
            width: parent.width
            vm: page.model
            pageView: page
        }

        // CPU and memory, one height for both.
        Row {
            id: cpuMemoryRow
            width: parent.width
            spacing: 12
            readonly property real cardHeight: Math.max(cpuCard.implicitHeight, memoryCard.implicitHeight)
            StatusCpuCard {
                id: cpuCard
                objectName: "cpuCard"
                height: cpuMemoryRow.cardHeight
                width: parent.width - 296 - 12
                vm: page.model
                pageView: page
            }
            StatusMemoryCard {
                id: memoryCard
                objectName: "memoryCard"
                height: cpuMemoryRow.cardHeight
                width: 296
                vm: page.model
            }
        }

        // Tiles.
        Row {
            id: tiles
            objectName: "tileGrid"
            width: parent.width
            spacing: 12
            readonly property real tileWidth: (width - 3 * spacing) / 4

            StatusDiskTile {
                objectName: "diskTile"
                width: tiles.tileWidth
                vm: page.model
            }
            StatusNetworkTile {
                objectName: "networkTile"
                width: tiles.tileWidth
                vm: page.model
                pageView: page
            }
            StatusBatteryTile {
                objectName: "batteryTile"
                width: tiles.tileWidth
                vm: page.model
            }
            StatusThermalTile {
                objectName: "thermalTile"
                width: tiles.tileWidth
                vm: page.model
            }
        }

        // Processes.
        StatusProcessCard {
            objectName: "processCard"
            width: parent.width
            vm: page.model
        }

        // Lifetime.
        StatusLifetimeCard {
            objectName: "lifetimeCard"
            width: parent.width
            vm: page.model
        }
    }
}
