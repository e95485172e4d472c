import QtQuick 2.15
import com.desktop.controls 1.0
import "."

// A text message: its text as its entities render it.
BubbleDelegate {
    id: textMessage
    // The rendered text, and the text as written (names the row for tests).
    property string html: ""
    property string text: ""
    objectName: "message:" + text
    accessibleText: text
    readonly property alias textItem: body
    preferredWidth: body.implicitWidth

    RichMessageText {
        id: body
        objectName: "messageText:" + textMessage.text
        width: parent.width
        html: textMessage.html
        // The status for tests and assistive tools.
        property int deliveryStatus: textMessage.deliveryStatus
    }
}
