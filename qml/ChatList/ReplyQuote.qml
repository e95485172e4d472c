import QtQuick 2.15
import com.desktop.controls 1.0

// The message a reply answers: its sender and the start of its text;
// a click goes to it.
Item {
    id: quote
    property string sender: ""
    // The answered entry's text for replies as styled text: rendered by its
    // entities, or escaped for other entry types (a file's name).
    property string text: ""
    signal clicked()
    implicitHeight: column.implicitHeight + Style.spacing
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Reply to %1: %2").arg(sender).arg(quoteText.text)

    Rectangle {
        width: 3
        height: parent.height
        radius: 1
        color: Style.accent
    }
    Rectangle {
        anchors.fill: parent
        radius: Style.radiusSmall
        color: area.containsMouse ? Style.hoverOverlay : "transparent"
    }
    Column {
        id: column
        x: Style.spacing + 3
        y: Style.spacing / 2
        width: parent.width - x - Style.spacing
        Text {
            width: parent.width
            text: quote.sender
            font: Style.bodyMediumFont
            color: Style.accentText
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Text {
            id: quoteText
            width: parent.width
            // The rendered form keeps the sender's formatting; its links are
            // not followed from the quote.
            text: quote.text
            textFormat: Text.StyledText
            font: Style.bodyFont
            color: Style.textSecondary
            linkColor: Style.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: quote.clicked()
    }
}
