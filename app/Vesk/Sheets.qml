// The program's sheets, each shown while its AppState flag is true;
// dismissing one sets its flag back to false.
import QtQuick
import QtQuick.Controls
import Vesk.App

Item {
    id: sheets
    objectName: "sheets"
    anchors.fill: parent
    readonly property list<QtObject> sheetList: [settings, aiTools, exclusions, safetyLab]

    SheetPopup {
        id: settings
        objectName: "sheet_settings"
        shown: AppState.showSettings
        onDismissed: AppState.showSettings = false
        content: Component { SettingsView {} }
    }
    SheetPopup {
        id: aiTools
        objectName: "sheet_aitools"
        shown: AppState.showAITools
        onDismissed: AppState.showAITools = false
        content: Component { AIToolsView {} }
    }
    SheetPopup {
        id: exclusions
        objectName: "sheet_exclusions"
        shown: AppState.showExclusions
        onDismissed: AppState.showExclusions = false
        content: Component { ExclusionsSheet {} }
    }
    SheetPopup {
        id: safetyLab
        objectName: "sheet_safetylab"
        shown: AppState.showSafetyLab
        onDismissed: AppState.showSafetyLab = false
        fixedWidth: 560
        fixedHeight: 520
        content: Component { SafetyLabView {} }
    }
    UpdateDialog {}
}
