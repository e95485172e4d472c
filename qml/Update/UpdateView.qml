import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// This version is no longer accepted: the update comes first. The new
// version's number and change log come from the update server; the button
// opens its download page.
TopLevelPage {
    id: view
    objectName: "updateView"
    title: CustomTexts.updateTitle
    text: CustomTexts.updateText
    image: Theme.icon("download_20", "accent")
    imageSize: Qt.size(64, 64)

    UpdatesChecker {
        id: checker
        Component.onCompleted: startCheckForUpdates()
    }

    Keys.onReturnPressed: if (checker.hasNewVersion) checker.openDownloadUrl()
    Keys.onEnterPressed: if (checker.hasNewVersion) checker.openDownloadUrl()

    Column {
        spacing: Style.spacingLarge
        Text {
            textFormat: Text.PlainText
            objectName: "updateVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: checker.hasNewVersion ? qsTr("Version %1").arg(checker.versionString)
                                        : qsTr("Looking for the new version…")
            font: Style.bodyMediumFont
            color: Style.textPrimary
        }
        ScrollView {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Style.dialogWidth
            height: Math.min(changelog.implicitHeight, 160)
            visible: checker.hasNewVersion && checker.changelogText !== ""
            clip: true
            Text {
                id: changelog
                objectName: "updateChangelog"
                width: Style.dialogWidth
                text: checker.changelogText
                textFormat: Text.PlainText
                font: Style.bodyFont
                color: Style.textSecondary
                wrapMode: Text.Wrap
            }
        }
        Button {
            objectName: "updateDownload"
            anchors.horizontalCenter: parent.horizontalCenter
            highlighted: true
            focus: true
            enabled: checker.hasNewVersion
            text: CustomTexts.updateButton
            onClicked: checker.openDownloadUrl()
        }
    }
}
