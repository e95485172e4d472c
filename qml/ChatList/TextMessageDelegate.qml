import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

// A message in its bubble: the author and time above, the text as plain
// text, own messages on the right with their delivery state.
Item {
    id: message
    property bool own: false
    property bool firstInGroup: true
    property string author: ""
    property string text: ""
    property string time: ""
    property int deliveryStatus: 0
    property bool edited: false
    objectName: "message:" + text
    readonly property real maxBubbleWidth: Math.max(120, Math.min(width * 0.75, 560))

    // MessageEntry.DeliveryStatus to the indicator's states.
    readonly property int indicatorStatus: [DeliveryIndicator.Status.Sent, DeliveryIndicator.Status.Sent,
                                            DeliveryIndicator.Status.Delivered, DeliveryIndicator.Status.Read,
                                            DeliveryIndicator.Status.Pending, DeliveryIndicator.Status.Failed][deliveryStatus] || 0
    implicitHeight: bubble.height + (firstInGroup ? Style.spacingSmall : 0)
    Accessible.role: Accessible.ListItem
    Accessible.name: (own ? qsTr("You") : author) + ": " + text

    MessageBubbleBackground {
        id: bubble
        own: message.own
        firstInGroup: message.firstInGroup
        anchors.bottom: parent.bottom
        x: own ? message.width - width - Style.margin : Style.margin
        width: Math.min(message.maxBubbleWidth,
                        Math.max(header.implicitWidth, body.implicitWidth, editedMark.implicitWidth) + 2 * Style.spacingLarge)
        height: column.implicitHeight + 2 * Style.spacing

        Column {
            id: column
            x: Style.spacingLarge
            y: Style.spacing
            width: bubble.width - 2 * Style.spacingLarge
            spacing: Style.spacingSmall
            MessageHeader {
                id: header
                objectName: "messageHeader"
                width: parent.width
                author: message.own ? "" : message.author
                time: message.time
                own: message.own
                status: message.indicatorStatus
            }
            MessageText {
                id: body
                objectName: "messageText:" + message.text
                width: Math.min(implicitWidth, parent.width)
                text: message.text
                // The status for tests and assistive tools.
                property int deliveryStatus: message.deliveryStatus
            }
            Text {
                id: editedMark
                visible: message.edited
                text: qsTr("edited")
                font: Style.captionFont
                color: Style.textSecondary
            }
        }
    }
}
