import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import "."

// A link to a chat: the link as sent, and a card with the chat's picture
// and name that opens it through the link service.
TextMessageDelegate {
    id: mini
    property url avatarUrl: ""
    property string shortUrl: ""
    property string internalUrl: ""
    property string chatDisplayName: ""
    preferredWidth: Math.max(textItem.implicitWidth, 220)
    // Its card, once the chat is known.
    function mainAction() {
        if (chatDisplayName !== "")
            AppLinkService.openLink(internalUrl !== "" ? internalUrl : shortUrl)
    }

    Rectangle {
        objectName: "miniBubble:" + mini.messageId
        width: parent.width
        height: row.implicitHeight + 2 * Style.spacing
        radius: Style.radius
        color: Style.hoverOverlay
        visible: mini.chatDisplayName !== ""
        RowLayout {
            id: row
            x: Style.spacing
            y: Style.spacing
            width: parent.width - 2 * Style.spacing
            spacing: Style.spacing
            Avatar {
                size: Style.avatarSizeSmall
                name: mini.chatDisplayName
                source: mini.avatarUrl
            }
            Text {
                Layout.fillWidth: true
                text: mini.chatDisplayName
                font: Style.bodyMediumFont
                color: Style.textPrimary
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: mini.mainAction()
        }
    }
}
