import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "."

// A text with the preview of its link: the text, then a card with the
// page's picture, title and description that opens the link.
TextMessageDelegate {
    id: preview
    property string url: ""
    property string title: ""
    property string description: ""
    property url thumbnailUrl: ""
    preferredWidth: Math.max(textItem.implicitWidth, 240)
    function mainAction() { AppLinkService.openLink(preview.url) }

    Item {
        id: card
        objectName: "linkPreview:" + preview.messageId
        width: parent.width
        height: cardColumn.implicitHeight + Style.spacing
        Accessible.role: Accessible.Link
        Accessible.name: preview.title !== "" ? preview.title : preview.url
        Rectangle {
            width: 3
            height: parent.height
            radius: 1
            color: Style.accent
        }
        Column {
            id: cardColumn
            x: Style.spacing + 3
            width: parent.width - x
            spacing: Style.spacingSmall
            Text {
                width: parent.width
                visible: text !== ""
                text: preview.title
                font: Style.bodyMediumFont
                color: Style.textPrimary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                visible: text !== ""
                text: preview.description
                font: Style.bodyFont
                color: Style.textSecondary
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            Image {
                visible: String(preview.thumbnailUrl) !== "" && status === Image.Ready
                width: Math.min(parent.width, 320)
                height: visible ? width * 9 / 16 : 0
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                source: preview.thumbnailUrl
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: preview.mainAction()
        }
    }
}
