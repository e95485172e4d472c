import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "."

// A file: its name and size, the transfer's progress, and open and save
// once it is here.
BubbleDelegate {
    id: fileMessage
    property string fileName: ""
    property var fileSize: 0
    property int contentState: 0
    property real progress: 0
    signal openRequested()
    signal saveRequested()
    signal transferRequested()
    objectName: "fileMessage:" + fileName
    accessibleText: qsTr("File %1, %2").arg(fileName).arg(sizeText)
    preferredWidth: 260
    readonly property bool transferring: contentState === 1 || contentState === 3
    readonly property bool available: contentState === 4 || contentState === 7 || contentState === 10
    // Waiting, canceled or failed: a click fetches it (again).
    readonly property bool waiting: contentState === 2 || contentState === 5 || contentState === 6
    readonly property string sizeText: FormatUtils.formatFileSize(Number(fileSize))
    // What a click on its name does.
    function mainAction() {
        if (!transferring)
            available ? openRequested() : transferRequested()
    }
    readonly property string stateText: contentState === 1 ? qsTr("Sending… %1 %").arg(Math.round(progress * 100))
                                      : contentState === 3 ? qsTr("Downloading… %1 %").arg(Math.round(progress * 100))
                                      : contentState === 6 ? qsTr("Download failed")
                                      : contentState === 8 ? qsTr("Saving…")
                                      : ""

    RowLayout {
        width: parent.width
        spacing: Style.spacing
        Item {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: Style.accent
                visible: !fileMessage.transferring && !fileMessage.waiting
                IconImage {
                    anchors.centerIn: parent
                    name: "file_20"
                    tint: "onAccent"
                }
                MouseArea {
                    objectName: "fileOpen:" + fileMessage.fileName
                    anchors.fill: parent
                    // While messages are picked a click picks this one too.
                    enabled: !fileMessage.selectionMode
                    cursorShape: Qt.PointingHandCursor
                    onClicked: fileMessage.mainAction()
                }
            }
            TransferRing {
                objectName: "fileProgress:" + fileMessage.fileName
                anchors.fill: parent
                visible: fileMessage.transferring || fileMessage.waiting
                running: fileMessage.transferring
                progress: fileMessage.progress
                onClicked: fileMessage.transferRequested()
            }
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: nameAndSize.implicitHeight
            ColumnLayout {
                id: nameAndSize
                width: parent.width
                spacing: 2
                Text {
                    objectName: "fileName:" + fileMessage.fileName
                    Layout.fillWidth: true
                    text: fileMessage.fileName
                    font: Style.bodyMediumFont
                    color: Style.textPrimary
                    elide: Text.ElideMiddle
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "fileState:" + fileMessage.fileName
                    Layout.fillWidth: true
                    text: fileMessage.stateText !== "" ? fileMessage.stateText : fileMessage.sizeText
                    font: Style.captionFont
                    color: fileMessage.contentState === 6 ? Style.error : Style.textSecondary
                    elide: Text.ElideRight
                    // The transfer's share, for tests and assistive tools.
                    property real progress: fileMessage.progress
                }
            }
            // The name is what a person clicks first: it opens or fetches
            // the file as the icon does; a transfer under way is stopped by
            // its ring only, and a selection takes the click for itself.
            MouseArea {
                objectName: "fileNameOpen:" + fileMessage.fileName
                anchors.fill: parent
                enabled: !fileMessage.selectionMode && !fileMessage.transferring
                cursorShape: Qt.PointingHandCursor
                onClicked: fileMessage.mainAction()
            }
        }
        IconButton {
            objectName: "fileSave:" + fileMessage.fileName
            visible: fileMessage.contentState === 4
            focusPolicy: fileMessage.controlsOnTab || activeFocus ? Qt.StrongFocus : Qt.ClickFocus
            iconName: "save_20"
            Accessible.name: qsTr("Save as…")
            onClicked: fileMessage.saveRequested()
        }
    }
}
