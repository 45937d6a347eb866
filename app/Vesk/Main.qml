// The main window (scene "main"). Its content, the root view, is keyed by the
// interface language: a language change throws the whole view away and
// builds it anew, so every text is looked up again; AppState keeps the tab.
import QtQuick
import QtQuick.Window
import Vesk.Kit
import Vesk.App

Window {
    id: window
    objectName: "main"
    title: "Vesk"
    width: 1100
    height: 760
    // Small enough for a 1366x768 laptop under a desktop panel and a title
    // bar, and never more than the screen leaves free (a 1920x1080 screen at
    // twice the scale has 960x540 points): the pages give their lists the
    // height that is left, and what does not fit scrolls.
    readonly property int titleBarRoom: 40
    minimumWidth: Screen.desktopAvailableWidth > 0 ? Math.min(900, Screen.desktopAvailableWidth) : 900
    minimumHeight: Screen.desktopAvailableHeight > 0 ? Math.min(600, Screen.desktopAvailableHeight - titleBarRoom) : 600
    visible: true
    color: Theme.windowBackground

    // Shown for the first time: the update controller comes into being.
    Component.onCompleted: Updater.availableVersion

    Loader {
        id: root
        objectName: "rootLoader"
        anchors.fill: parent
        sourceComponent: rootView
        property string language: AppState.language
        onLanguageChanged: {
            sourceComponent = null
            sourceComponent = rootView
        }
    }

    Component {
        id: rootView
        RootView {}
    }

    // Whatever takes the keyboard focus scrolls into view.
    FocusReveal { window: window }

    // The application menu's Quit: with the tray keeping the program alive
    // after its window closes, this is the keyboard way out. Ctrl+Q by name:
    // a platform theme without a keyboard scheme binds no key to Quit.
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    // The settings command of the application menu (Command-"," on macOS).
    Shortcut {
        sequences: [StandardKey.Preferences, "Ctrl+,"]
        context: Qt.ApplicationShortcut
        onActivated: AppState.openSettings()
    }
}
