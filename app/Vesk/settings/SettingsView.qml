// The settings sheet: a sidebar of five sections and the chosen section's
// rows. Its view state lives in a controller made for this presentation.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Vesk.Kit
import Vesk.App

Item {
    id: sheet
    objectName: "settingsView"
    implicitWidth: 700
    implicitHeight: 470

    readonly property color accent: Theme.tab("clean").accentText

    SettingsController {
        id: ctl
        objectName: "settingsController"
    }

    component SectionTitle: Text {
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: "white"
    }
    component Toggle: VeskSwitch {
        id: toggle
        required property bool value
        signal flipped(bool on)
        checked: value
        // Named by the row it sits in, as the row's title reads.
        readonly property Item row: {
            for (let p = parent; p; p = p.parent)
                if (p.title !== undefined && p.detail !== undefined) return p
            return null
        }
        Accessible.name: row ? row.title : ""
        Accessible.description: row ? row.detail : ""
        // The user's change goes to the controller; the switch then shows
        // what the controller holds again (it may refuse the change).
        onToggled: {
            flipped(checked)
            checked = Qt.binding(() => toggle.value)
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar
        ColumnLayout {
            objectName: "sidebar"
            Layout.preferredWidth: 182
            Layout.maximumWidth: 182
            Layout.fillHeight: true
            Layout.margins: 12
            spacing: 2
            Repeater {
                model: ctl.sections
                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    readonly property bool selected: ctl.section === modelData.section
                    objectName: "section_" + modelData.key
                    Layout.fillWidth: true
                    implicitHeight: label.implicitHeight + 16
                    radius: 7
                    color: selected ? Theme.white(0.1) : "transparent"
                    RowLayout {
                        id: label
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 8
                        Item {
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            VeskIcon {
                                id: icon
                                anchors.centerIn: parent
                                name: entry.modelData.icon
                                size: 13
                                color: Theme.textSecondary
                                visible: !entry.selected
                            }
                            VeskIconBadge {
                                anchors.centerIn: parent
                                visible: entry.selected
                                name: entry.modelData.icon
                                size: 16
                                iconSize: 13
                            }
                        }
                        Text {
                            objectName: "sectionTitle"
                            text: L10n.t(entry.modelData.key)
                            font.pixelSize: 14
                            font.weight: entry.selected ? Font.DemiBold : Font.Normal
                            color: entry.selected ? "white" : Theme.textSecondary
                            Layout.fillWidth: true
                        }
                    }
                    Pressable {
                        objectName: "sectionButton"
                        name: L10n.t(entry.modelData.key)
                        role: Accessible.PageTab
                        checked: entry.selected
                        radius: entry.radius
                        onActivated: ctl.section = entry.modelData.section
                    }
                }
            }
            Item { Layout.fillHeight: true }
            Text {
                objectName: "versionFooter"
                text: "Vesk " + ctl.appVersion
                font.pixelSize: 11
                color: Theme.textTertiary
                leftPadding: 10
            }
        }

        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: Theme.panelBorder
        }

        Flickable {
            id: scroller
            objectName: "settingsScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: VeskScrollBar {}

            Column {
                id: content
                x: 20
                y: 20
                width: scroller.width - 40
                spacing: 16

                // General
                SectionTitle { visible: ctl.section === SettingsController.General; text: L10n.t("通用") }
                SettingsRow {
                    objectName: "launchRow"
                    visible: ctl.section === SettingsController.General
                    title: L10n.t("开机自动启动")
                    detail: L10n.t("登录后在菜单栏常驻，方便随手清理")
                    Toggle {
                        objectName: "launchToggle"
                        value: ctl.launchAtLogin
                        onFlipped: on => ctl.launchAtLogin = on
                    }
                }
                Text {
                    objectName: "launchError"
                    visible: ctl.section === SettingsController.General && ctl.launchError.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: ctl.launchError
                    font.pixelSize: 12
                    color: Theme.veskCautionText
                }
                SettingsRow {
                    visible: ctl.section === SettingsController.General
                    title: L10n.t("菜单栏图标")
                    detail: L10n.t("关闭后只保留窗口，不再显示健康分")
                    Toggle {
                        objectName: "menuBarToggle"
                        value: ctl.menuBarIcon
                        onFlipped: on => ctl.menuBarIcon = on
                    }
                }
                SettingsRow {
                    objectName: "hotkeyRow"
                    visible: ctl.section === SettingsController.General
                    detailLines: 2
                    title: L10n.t("全局快捷键")
                    detail: ctl.recordingHotkey ? L10n.t("按下想要的组合键（Esc 取消）")
                                                : L10n.t("在任何 App 里按下即可回到 Vesk 并重新扫描")
                    // Whether the shortcut took: under the detail, where a long
                    // sentence has room in every language.
                    note: ctl.hotkeyStatus
                    noteColor: ctl.hotkeyStatusRegistered ? Theme.veskSageText : Theme.veskCautionText
                    noteName: "hotkeyStatus"
                    Row {
                        spacing: 8
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: chip.implicitWidth + 16
                            height: chip.implicitHeight + 8
                            radius: 6
                            color: Theme.white(0.07)
                            Text {
                                id: chip
                                objectName: "hotkeyChip"
                                anchors.centerIn: parent
                                text: ctl.hotkeyDisplay
                                font.pixelSize: 12
                                font.family: "monospace"
                                color: Theme.textSecondary
                            }
                        }
                        SettingsLinkButton {
                            id: hotkeyButton
                            objectName: "hotkeyButton"
                            anchors.verticalCenter: parent.verticalCenter
                            text: ctl.recordingHotkey ? L10n.t("录制中…") : L10n.t("修改")
                            // As wide as its wider text, so nothing moves when it changes.
                            width: Math.max(recordingMetrics.advanceWidth, changeMetrics.advanceWidth)
                            TextMetrics { id: recordingMetrics; font: hotkeyButton.font; text: L10n.t("录制中…") }
                            TextMetrics { id: changeMetrics; font: hotkeyButton.font; text: L10n.t("修改") }
                            color: sheet.accent
                            onClicked: ctl.recordingHotkey ? ctl.stopRecording() : ctl.startRecording()
                        }
                    }
                }
                SettingsRow {
                    visible: ctl.section === SettingsController.General
                    title: L10n.t("界面语言")
                    detail: L10n.t("跟随系统，或手动选择")
                    VeskComboBox {
                        id: languagePicker
                        objectName: "languagePicker"
                        width: 150
                        model: L10n.languages()
                        displayText: L10n.languageLabel(currentValue)
                        label: (index) => L10n.languageLabel(model[index])
                        currentIndex: model.indexOf(AppState.language)
                        onActivated: index => AppState.language = model[index]
                    }
                }

                // Clean
                SectionTitle { visible: ctl.section === SettingsController.Cleaning; text: L10n.t("清理") }
                Item {
                    visible: ctl.section === SettingsController.Cleaning
                    width: parent.width
                    height: selectionColumn.implicitHeight + 24
                    SettingsCard { anchors.fill: parent }
                    Column {
                        id: selectionColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        Text { text: L10n.t("默认勾选"); font.pixelSize: 13; font.weight: Font.Medium; color: "white" }
                        Repeater {
                            model: [["safe", "只勾安全项（推荐）"], ["all", "全部勾选（不含已阻止）"], ["none", "都不勾选"]]
                            delegate: VeskRadioButton {
                                required property var modelData
                                objectName: "selection_" + modelData[0]
                                checked: ctl.defaultSelection === modelData[0]
                                text: L10n.t(modelData[1])
                                onClicked: ctl.defaultSelection = modelData[0]
                                contentItem: Text {
                                    leftPadding: parent.indicator.width + parent.spacing
                                    text: parent.text
                                    font.pixelSize: 13
                                    color: "white"
                                    verticalAlignment: Text.AlignVCenter
                                }
                            }
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: L10n.t("系统级条目始终不预勾选：提权删除不可恢复。")
                            font.pixelSize: 12
                            color: Theme.textTertiary
                        }
                    }
                }
                SettingsRow {
                    visible: ctl.section === SettingsController.Cleaning
                    title: L10n.t("清理前确认")
                    detail: L10n.t("按住按钮确认，防止误触")
                    Text { text: L10n.t("已开启"); font.pixelSize: 12; color: Theme.textTertiary }
                }

                // Alerts
                SectionTitle { visible: ctl.section === SettingsController.Alerts; text: L10n.t("提醒") }
                SettingsRow {
                    visible: ctl.section === SettingsController.Alerts
                    title: L10n.t("清理完成通知")
                    detail: L10n.t("清理结束后在通知中心提示释放了多少空间")
                    Toggle {
                        objectName: "notifyCleanToggle"
                        value: ctl.notifyOnCleanDone
                        onFlipped: on => ctl.notifyOnCleanDone = on
                    }
                }
                SettingsRow {
                    objectName: "lowBatteryRow"
                    visible: ctl.section === SettingsController.Alerts && ctl.hasBattery
                    title: L10n.t("低电量提醒")
                    detail: L10n.t("电量低于 20% 时提醒")
                    Toggle {
                        objectName: "notifyBatteryToggle"
                        value: ctl.notifyLowBattery
                        onFlipped: on => ctl.notifyLowBattery = on
                    }
                }

                // Permissions
                SectionTitle { visible: ctl.section === SettingsController.Permissions; text: L10n.t("权限") }
                Item {
                    id: fdaCard
                    objectName: "fdaCard"
                    visible: ctl.section === SettingsController.Permissions && ctl.fullDiskAccessApplies
                    // Read each time the section is drawn; nothing watches it.
                    readonly property bool granted: visible && ctl.fullDiskAccessGranted()
                    width: parent.width
                    height: fdaColumn.implicitHeight + 24
                    SettingsCard { anchors.fill: parent }
                    Column {
                        id: fdaColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        RowLayout {
                            width: parent.width
                            Text { text: L10n.t("完全磁盘访问权限"); font.pixelSize: 13; font.weight: Font.Medium; color: "white" }
                            Item { Layout.fillWidth: true }
                            Text {
                                objectName: "fdaStatus"
                                text: fdaCard.granted ? L10n.t("已授权") : L10n.t("未授权")
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: fdaCard.granted ? Theme.veskSageText : Theme.veskCautionText
                            }
                        }
                        Text {
                            objectName: "fdaExplanation"
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: L10n.joinSentences([L10n.t("未授权时：通讯 App 缓存、废纸篓、分析页的 ~/Desktop 等读不到。"),
                                                     L10n.t("这是 macOS 的 TCC 限制，root 也绕不过。")])
                            font.pixelSize: 12
                            color: Theme.textTertiary
                        }
                    }
                }
                Item {
                    objectName: "helperCard"
                    visible: ctl.section === SettingsController.Permissions && ctl.helperOffered
                    width: parent.width
                    height: helperColumn.implicitHeight + 24
                    SettingsCard { anchors.fill: parent }
                    Column {
                        id: helperColumn
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 8
                        RowLayout {
                            width: parent.width
                            Text { text: L10n.t("系统助手"); font.pixelSize: 13; font.weight: Font.Medium; color: "white" }
                            Item { Layout.fillWidth: true }
                            Text {
                                objectName: "helperStatus"
                                text: ctl.helperInstalled ? L10n.t("已安装") : L10n.t("未安装")
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: ctl.helperInstalled ? Theme.veskSageText : Theme.veskCautionText
                            }
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: L10n.t("可选。只在需要风扇转速等必须常驻 root 的功能时安装，平时不装，也不会出现在登录项里。")
                            font.pixelSize: 12
                            color: Theme.textTertiary
                        }
                        Row {
                            spacing: 12
                            SettingsLinkButton {
                                objectName: "installHelper"
                                visible: !ctl.helperInstalled
                                enabled: !ctl.helperBusy
                                text: L10n.t("安装系统助手")
                                color: sheet.accent
                                onClicked: ctl.installHelper()
                            }
                            SettingsLinkButton {
                                objectName: "uninstallHelper"
                                visible: ctl.helperInstalled
                                enabled: !ctl.helperBusy
                                text: L10n.t("卸载系统助手")
                                color: Theme.textTertiary
                                onClicked: ctl.uninstallHelper()
                            }
                            Text {
                                objectName: "helperMessage"
                                visible: ctl.helperMessage.length > 0
                                text: ctl.helperMessage
                                font.pixelSize: 11
                                color: Theme.veskCautionText
                            }
                        }
                    }
                }

                // About
                SectionTitle { visible: ctl.section === SettingsController.About; text: L10n.t("关于") }
                SettingsRow {
                    objectName: "versionRow"
                    visible: ctl.section === SettingsController.About
                    title: L10n.t("版本")
                    detail: "Vesk " + ctl.appVersion
                }
                SettingsRow {
                    visible: ctl.section === SettingsController.About
                    title: L10n.t("安全")
                    detail: L10n.t("删除前逐条复验；系统级操作必须经你授权。")
                }
                SettingsRow {
                    visible: ctl.section === SettingsController.About
                    title: L10n.t("速度")
                    detail: L10n.t("索引加速扫描；所有处理都在本机完成，不上传文件。")
                }
                SettingsLinkButton {
                    objectName: "checkUpdates"
                    visible: ctl.section === SettingsController.About
                    text: L10n.t("检查更新")
                    font.pixelSize: 13
                    color: sheet.accent
                    onClicked: ctl.checkForUpdates()
                }
            }
        }
    }

    SheetCloseButton {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
    }
}
