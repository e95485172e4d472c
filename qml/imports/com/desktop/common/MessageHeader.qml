import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0

// The line above a message: the author in their colour, the time and, for
// own messages, the delivery state.
RowLayout {
    id: header
    property string author: ""
    property string time: ""
    property bool own: false
    property int status: DeliveryIndicator.Status.Sent
    spacing: Style.spacing
    // The author's and the time's own widths, whatever width the layout gives.
    readonly property real authorWidth: authorText.implicitWidth
    readonly property real timeWidth: timeText.implicitWidth

    Text {
        id: authorText
        objectName: "messageAuthor"
        Layout.fillWidth: true
        visible: header.author !== ""
        text: header.author
        font: Style.bodyMediumFont
        color: Style.accentText
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
    // Only without an author: a spacer beside it would take a second
    // spacing from the author's width.
    Item { visible: header.author === ""; Layout.fillWidth: true }
    Text {
        id: timeText
        text: header.time
        font: Style.captionFont
        color: Style.textSecondary
    }
    // Made for own messages only.
    Loader {
        active: header.own
        visible: active
        sourceComponent: DeliveryIndicator { status: header.status }
    }
}
