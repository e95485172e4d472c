import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import "../MainWindow"

// A row of the call list: the caller, the direction and outcome (a missed
// call marked), the time and the duration. A click calls back.
ItemDelegate {
    id: row
    property var chatId: 0
    property string name: ""
    property url avatarSource: ""
    // CallListModel.State
    property int state: 357
    property var dateTime
    property int duration: 0
    property bool current: false
    property bool showFocus: false
    readonly property bool incoming: state >= 357 && state <= 359
    readonly property bool missed: state === 358
    readonly property string directionText: incoming ? qsTr("Incoming") : qsTr("Outgoing")
    readonly property string outcomeText: state === 358 ? qsTr("Missed")
                                        : state === 359 || state === 362 ? qsTr("Declined")
                                        : state === 361 ? qsTr("Canceled") : ""
    readonly property string durationText: duration > 0 ? FormatUtils.formatDurationFromMSecs(duration) : ""
    readonly property string timeText: dateTime ? FormatUtils.formatRelativeDateTime(dateTime) : ""

    implicitHeight: Style.delegateHeightSmall + Style.spacing
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    focusPolicy: Qt.NoFocus
    Accessible.role: Accessible.ListItem
    Accessible.name: [name, directionText, outcomeText, timeText, durationText].filter(function (t) { return t !== "" }).join(", ")

    background: DelegateBackground {
        hovered: row.hovered
        pressed: row.down
        FocusRing { control: null; shown: row.showFocus && row.current; anchors.margins: 1; radius2: 0 }
    }
    contentItem: Item {
        ListAvatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            name: row.name
            source: row.avatarSource
        }
        Text {
            id: title
            anchors { left: avatar.right; leftMargin: Style.spacingLarge; right: when.left; rightMargin: Style.spacing; bottom: parent.verticalCenter }
            text: row.name
            horizontalAlignment: Text.AlignLeft
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Style.bodyMediumFont
            color: row.missed ? Style.error : Style.textPrimary
        }
        Row {
            anchors { left: title.left; right: title.right; top: parent.verticalCenter; topMargin: 2 }
            spacing: Style.spacingSmall
            Text {
                objectName: "callDirection"
                // Arrows for the direction, as the phone shows them.
                text: row.incoming ? "\u2199" : "\u2197"
                font: Style.captionFont
                color: row.missed ? Style.error : row.incoming ? Style.successText : Style.accent
            }
            Text {
                text: [row.directionText, row.outcomeText].filter(function (t) { return t !== "" }).join(" · ")
                font: Style.captionFont
                color: row.missed ? Style.error : Style.textSecondary
            }
            Rectangle {
                objectName: "callMissedMark"
                visible: row.missed
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: Style.error
            }
        }
        Text {
            id: when
            anchors { right: parent.right; bottom: parent.verticalCenter }
            text: row.timeText
            font: Style.captionFont
            color: Style.textSecondary
        }
        Text {
            objectName: "callDuration"
            anchors { right: parent.right; top: parent.verticalCenter; topMargin: 2 }
            text: row.durationText
            font: Style.captionFont
            color: Style.textSecondary
        }
    }
}
