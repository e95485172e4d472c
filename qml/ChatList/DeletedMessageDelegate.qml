import QtQuick 2.15
import com.desktop.controls 1.0
import "."

// Where a message was deleted for everyone.
BubbleDelegate {
    id: deleted
    property string text: qsTr("This message was deleted")
    objectName: "deletedMessage:" + messageId
    accessibleText: text
    preferredWidth: label.implicitWidth
    Text {
        id: label
        width: parent.width
        text: deleted.text
        font.family: Style.fontFamily
        font.pixelSize: Style.messageFontSize
        font.italic: true
        color: Style.textSecondary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
