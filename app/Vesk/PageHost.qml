// The page of the selected tab. Each change of tab builds the page anew: the
// new page rises 14 px while fading in, the old one fades out (0.2 s).
import QtQuick
import Vesk.App

Item {
    id: host
    objectName: "pageContent"
    clip: true

    property Item current: null
    readonly property string currentTab: current ? current.objectName.replace("page_", "") : ""

    // Pages are loaded by file when first shown, so that the start compiles
    // and builds only the page it shows.
    readonly property var pageFiles: ({
        "software": "UninstallView.qml",
        "optimize": "OptimizeView.qml",
        "analyze": "AnalyzeView.qml",
        "status": "MonitorView.qml",
        "clean": "CleanView.qml"
    })
    property var loaded: ({})

    function pageFor(tab) {
        const key = pageFiles[tab] ? tab : "clean"
        if (!loaded[key]) {
            const component = Qt.createComponent(pageFiles[key])
            if (component.status !== Component.Ready)
                console.warn(component.errorString())
            loaded[key] = component
        }
        return loaded[key]
    }

    function show(animated) {
        const old = current
        const page = pageFor(AppState.tab).createObject(host)
        page.objectName = "page_" + AppState.tab
        page.width = Qt.binding(function() { return host.width })
        page.height = Qt.binding(function() { return host.height })
        current = page
        if (old) {
            if (animated)
                fadeOut.createObject(host, { target: old }).start()
            else
                old.destroy()
        }
        if (animated) {
            page.opacity = 0
            page.y = 14
            enter.stop()
            enterOpacity.target = page
            enterY.target = page
            enter.start()
        }
    }

    ParallelAnimation {
        id: enter
        NumberAnimation { id: enterOpacity; property: "opacity"; to: 1; duration: 200; easing.type: Easing.OutQuad }
        NumberAnimation { id: enterY; property: "y"; to: 0; duration: 200; easing.type: Easing.OutQuad }
    }

    Component {
        id: fadeOut
        NumberAnimation {
            property: "opacity"
            to: 0
            duration: 200
            easing.type: Easing.OutQuad
            onFinished: {
                target.destroy()
                destroy()
            }
        }
    }

    Component.onCompleted: show(false)
    Connections {
        target: AppState
        function onTabChanged() { host.show(true) }
    }
}
