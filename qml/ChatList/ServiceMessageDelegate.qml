import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A notice of the chat itself (members, names, calls): centred, its
// contact names as links that open through the link service.
Item {
    id: notice
    property var messageId: 0
    // The notice as the entry renders it, names escaped.
    property string html: ""
    objectName: "serviceMessage:" + messageId
    implicitHeight: chip.height + Style.spacing
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text.replace(/<[^>]*>/g, "")

    Rectangle {
        id: chip
        anchors.centerIn: parent
        width: Math.min(label.implicitWidth, notice.width - 4 * Style.margin) + 2 * Style.spacingLarge
        height: label.height + Style.spacing
        radius: Style.radius
        color: Style.tonal
        Text {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, notice.width - 4 * Style.margin)
            text: notice.html
            textFormat: Text.StyledText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Style.captionFont
            color: Style.textSecondary
            linkColor: Style.link
            onLinkActivated: function (link) { AppLinkService.openLink(link) }
            HoverHandler {
                cursorShape: label.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
        }
    }
}
