import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../MainWindow"

// The messages of one chat that hold the search text; choosing one opens the
// chat at that message.
ListView {
    id: list
    signal messageActivated(var messageId)

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    activeFocusOnTab: true
    keyNavigationEnabled: true
    ScrollBar.vertical: ScrollBar {}
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Found messages")
    Keys.onReturnPressed: if (currentItem) messageActivated(currentItem.messageId)
    Keys.onEnterPressed: if (currentItem) messageActivated(currentItem.messageId)

    delegate: ItemDelegate {
        id: row
        readonly property var messageId: model.identificator
        objectName: "foundMessage_" + index
        width: ListView.view.width
        implicitHeight: Style.delegateHeight
        leftPadding: Style.spacingLarge
        rightPadding: Style.spacingLarge
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.ListItem
        Accessible.name: (model.name || "") + ", " + (model.text || "")
        background: Rectangle {
            color: row.down ? Style.selection : row.hovered ? Style.hover : "transparent"
            FocusRing { control: null; shown: list.activeFocus && row.ListView.isCurrentItem; anchors.margins: 1; radius2: 0 }
        }
        // The keys follow the click, as they stay after Enter: Down and
        // Enter go on from the message chosen.
        onClicked: {
            list.currentIndex = index
            list.forceActiveFocus(Qt.MouseFocusReason)
            list.messageActivated(messageId)
        }
        contentItem: Item {
            ListAvatar {
                id: avatar
                anchors.verticalCenter: parent.verticalCenter
                name: model.name || ""
                source: model.avatarUrl || ""
                size: Style.avatarSizeSmall
            }
            Text {
                id: time
                anchors.right: parent.right
                anchors.verticalCenter: sender.verticalCenter
                text: model.dateTime ? FormatUtils.formatRelativeDateTime(model.dateTime, FormatUtils.timeUpdater) : ""
                textFormat: Text.PlainText
                font: Style.captionFont
                color: Style.textSecondary
            }
            Text {
                id: sender
                anchors { left: avatar.right; leftMargin: Style.spacingLarge; right: time.left; rightMargin: Style.spacing }
                anchors.bottom: parent.verticalCenter
                text: model.name || ""
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                font: Style.bodyMediumFont
                color: Style.textPrimary
                elide: Text.ElideRight
            }
            Text {
                anchors { left: sender.left; right: parent.right; top: parent.verticalCenter; topMargin: 3 }
                text: model.text || ""
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
                font: Style.bodyFont
                color: Style.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
}
