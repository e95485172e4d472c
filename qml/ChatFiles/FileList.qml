import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Files as a list: type, name, size and date; a click picks or unpicks one.
ListView {
    id: list
    objectName: "filesList"
    property var selected: ({})
    signal toggled(var fileId)
    clip: true
    cacheBuffer: 20000
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Files")

    delegate: ItemDelegate {
        id: row
        readonly property var fileId: model.fileId
        readonly property string fileName: model.fileName || ""
        readonly property real modifiedMs: model.fileLastModified ? model.fileLastModified.getTime() : 0
        readonly property bool picked: list.selected[String(fileId)] === true
        objectName: "fileRow:" + index + ":" + fileName
        width: ListView.view.width
        implicitHeight: Style.delegateHeightSmall
        focusPolicy: Qt.NoFocus
        highlighted: picked
        Accessible.role: Accessible.CheckBox
        Accessible.name: fileName
        Accessible.checked: picked
        onClicked: list.toggled(fileId)

        contentItem: Item {
            Rectangle {
                id: badge
                anchors { left: parent.left; verticalCenter: parent.verticalCenter }
                width: Style.avatarSizeSmall; height: width; radius: Style.radiusSmall
                color: row.picked ? Style.accent : Style.avatarColor(AppUtils.getFileThumnainColorIndex(model.fileSuffix || ""))
                Text {
                    textFormat: Text.PlainText
                    anchors.centerIn: parent
                    visible: !row.picked
                    text: model.fileSuffix || ""
                    font: Style.captionFont
                    color: Style.textOnAvatar
                }
                IconImage { anchors.centerIn: parent; visible: row.picked; name: "sent_16"; tint: "onAccent" }
            }
            Text {
                anchors { left: badge.right; leftMargin: Style.spacingLarge; right: meta.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                text: row.fileName
                textFormat: Text.PlainText
                font: Style.bodyMediumFont
                color: Style.textPrimary
                elide: Text.ElideMiddle
            }
            Column {
                id: meta
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "fileSize"
                    anchors.right: parent.right
                    text: FormatUtils.formatFileSize(parseInt(String(model.fileSize)) || 0)
                    font: Style.captionFont
                    color: Style.textSecondary
                }
                Text {
                    objectName: "fileDate"
                    anchors.right: parent.right
                    text: model.fileLastModified ? Qt.formatDateTime(model.fileLastModified, Qt.DefaultLocaleShortDate) : ""
                    font: Style.captionFont
                    color: Style.textSecondary
                }
            }
        }
    }
}
