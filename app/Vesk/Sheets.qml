// The program's sheets, each shown while its AppState flag is true;
// dismissing one sets its flag back to false.
import QtQuick
import QtQuick.Controls
import Vesk.App

Item {
    id: sheets
    anchors.fill: parent

    SheetPopup {
        objectName: "sheet_settings"
        shown: AppState.showSettings
        onDismissed: AppState.showSettings = false
        content: Component { SettingsView {} }
    }
    SheetPopup {
        objectName: "sheet_aitools"
        shown: AppState.showAITools
        onDismissed: AppState.showAITools = false
        content: Component { AIToolsView {} }
    }
    SheetPopup {
        objectName: "sheet_exclusions"
        shown: AppState.showExclusions
        onDismissed: AppState.showExclusions = false
        content: Component { ExclusionsSheet {} }
    }
    SheetPopup {
        objectName: "sheet_safetylab"
        shown: AppState.showSafetyLab
        onDismissed: AppState.showSafetyLab = false
        fixedWidth: 560
        fixedHeight: 520
        content: Component { SafetyLabView {} }
    }
}
