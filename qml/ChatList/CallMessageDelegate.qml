import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0

// A call: in or out, its duration, or how it ended; missed calls in the
// error colour, accepted ones in the accent.
Item {
    id: call
    property var messageId: 0
    property bool own: false
    property string text: ""
    property string stateText: ""
    property var duration: 0
    property int callState: 0
    property string time: ""
    objectName: "callMessage:" + messageId
    implicitHeight: chip.height + Style.spacing
    Accessible.role: Accessible.StaticText
    Accessible.name: call.text + ", " + detail.text

    Rectangle {
        id: chip
        anchors.centerIn: parent
        width: row.implicitWidth + 2 * Style.spacingLarge
        height: row.implicitHeight + Style.spacing
        radius: height / 2
        color: Style.tonal
        RowLayout {
            id: row
            anchors.centerIn: parent
            spacing: Style.spacing
            IconImage {
                name: "call_20"
                // CallMessageEntry.State: Accepted 1, Missed 4.
                tint: call.callState === 4 ? "error" : call.callState === 1 ? "accent" : "normal"
            }
            Text {
                text: call.text
                font: Style.bodyMediumFont
                color: Style.textPrimary
                textFormat: Text.PlainText
            }
            Text {
                id: detail
                text: Number(call.duration) > 0 ? FormatUtils.formatDurationFromMSecs(Number(call.duration)) : call.stateText
                font: Style.captionFont
                color: call.callState === 4 ? Style.error : Style.textSecondary
            }
            Text {
                text: call.time
                font: Style.captionFont
                color: Style.textSecondary
            }
        }
    }
}
