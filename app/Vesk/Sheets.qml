// The program's sheets, each shown while its AppState flag is true;
// dismissing one sets its flag back to false.
import QtQuick
import QtQuick.Controls
import Vesk.Kit
import Vesk.App

Item {
    id: sheets
    objectName: "sheets"
    anchors.fill: parent
    readonly property list<QtObject> sheetList: [settings, aiTools, exclusions, safetyLab]

    SheetPopup {
        id: settings
        objectName: "sheet_settings"
        title: L10n.t("设置")
        shown: AppState.showSettings
        onDismissed: AppState.showSettings = false
        content: Component { SettingsView {} }
    }
    SheetPopup {
        id: aiTools
        objectName: "sheet_aitools"
        title: L10n.t("AI 工具清理与维护")
        shown: AppState.showAITools
        onDismissed: AppState.showAITools = false
        content: Component { AIToolsView {} }
    }
    SheetPopup {
        id: exclusions
        objectName: "sheet_exclusions"
        title: L10n.t("永不清理")
        shown: AppState.showExclusions
        onDismissed: AppState.showExclusions = false
        content: Component { ExclusionsSheet {} }
    }
    SheetPopup {
        id: safetyLab
        objectName: "sheet_safetylab"
        title: L10n.t("安全校验")
        shown: AppState.showSafetyLab
        onDismissed: AppState.showSafetyLab = false
        fixedWidth: 560
        fixedHeight: 520
        content: Component { SafetyLabView {} }
    }
    UpdateDialog {}
}
