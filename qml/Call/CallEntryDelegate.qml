import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "."

// A call in the conversation: its direction, its outcome or duration and its
// time, centred; a click calls the chat again, but not while messages are
// being selected: a call is not selected, and a click there calls nobody.
Item {
    id: entry
    property var chatId: 0
    property bool selectionMode: false
    property var content: ({})
    property string time: ""
    readonly property string text: content.text || ""
    readonly property bool missed: content.state === 4
    readonly property string detail: (content.duration || 0) > 0 ? FormatUtils.formatDurationFromMSecs(content.duration)
                                                                  : (content.stateText || "")
    objectName: "callEntry"
    implicitHeight: pill.height + Style.spacing

    Rectangle {
        id: pill
        anchors.centerIn: parent
        width: row.implicitWidth + 2 * Style.spacingLarge
        height: row.implicitHeight + Style.spacing * 2
        radius: height / 2
        color: area.containsMouse && !entry.selectionMode ? Style.hover : Style.tonal
        Row {
            id: row
            anchors.centerIn: parent
            spacing: Style.spacing
            IconImage { anchors.verticalCenter: parent.verticalCenter; name: "call_20"; tint: entry.missed ? "error" : "accentText" }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.detail !== "" ? entry.text + " · " + entry.detail : entry.text
                textFormat: Text.PlainText
                font: Style.bodyFont
                color: entry.missed ? Style.error : Style.textPrimary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: entry.time
                font: Style.captionFont
                color: Style.textSecondary
            }
        }
        MouseArea {
            id: area
            objectName: "callEntryArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: entry.selectionMode ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: entry.activate()
        }
        FocusRing { control: null; shown: entry.activeFocus || entry.keyCurrent; radius2: pill.radius }
    }
    // The conversation's arrow keys are on its row: its outline shows it.
    property bool keyCurrent: false
    function activate() { if (!selectionMode) CallCenter.call(entry.chatId) }
    // Tab reaches it in the conversation; Space or Enter calls as a click
    // does, once: a held key's repeats would ask again. Its outline stands
    // for the list's.
    activeFocusOnTab: true
    readonly property bool drawsFocusRing: true
    Keys.onSpacePressed: function (event) { if (!event.isAutoRepeat) activate() }
    Keys.onReturnPressed: function (event) { if (!event.isAutoRepeat) activate() }
    Keys.onEnterPressed: function (event) { if (!event.isAutoRepeat) activate() }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("%1, call again").arg(text)
    // Its row tells the name while the row has the keys: read once.
    Accessible.ignored: !activeFocus
    Accessible.focusable: true
    Accessible.onPressAction: activate()
}
