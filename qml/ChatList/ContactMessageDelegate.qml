import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import "."

// A shared contact: its card; a click shows the contact through the link
// service.
BubbleDelegate {
    id: contactMessage
    property var sharedContactId: 0
    objectName: "contactMessage:" + messageId
    // Until the contact is known, the card says only what it is.
    readonly property string name: Number(sharedContactId) > 0 && contact.ready ? contact.displayName : ""
    accessibleText: qsTr("Contact %1").arg(name)
    preferredWidth: 220
    function mainAction() {
        if (Number(sharedContactId) > 0)
            AppLinkService.openLink(AppLinkService.makeContactUrl(sharedContactId))
    }

    ContactDetailsPresenter {
        id: contact
        contactId: contactMessage.sharedContactId
    }
    Item {
        width: parent.width
        height: row.implicitHeight
        RowLayout {
            id: row
            width: parent.width
            spacing: Style.spacing
            Avatar {
                size: Style.avatarSize
                name: contactMessage.name
                source: contactMessage.name !== "" ? contact.avatarUrl : ""
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    Layout.fillWidth: true
                    text: contactMessage.name !== "" ? contactMessage.name : qsTr("Contact")
                    horizontalAlignment: Text.AlignLeft
                    font: Style.bodyMediumFont
                    color: Style.textPrimary
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                Text {
                    Layout.fillWidth: true
                    text: qsTr("Show contact")
                    font: Style.captionFont
                    color: Style.link
                }
            }
        }
        MouseArea {
            objectName: "contactCard:" + contactMessage.messageId
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            enabled: !contactMessage.selectionMode && Number(contactMessage.sharedContactId) > 0
            onClicked: contactMessage.mainAction()
        }
    }
}
