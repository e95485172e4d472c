import QtQuick 2.15
import com.desktop.controls 1.0

// The count of unread messages; grey when the conversation is muted.
Rectangle {
    id: indicator
    property int count: 0
    property bool muted: false
    readonly property string text: count < 1 ? "" : count < 1000 ? String(count) : count < 100000 ? qsTr("%1K").arg(Math.floor(count / 1000)) : "..."
    visible: count > 0
    implicitHeight: Style.indicatorSize
    implicitWidth: Math.max(implicitHeight, label.implicitWidth + 2 * Style.spacing - 2)
    radius: height / 2
    color: muted ? Style.textSecondary : Style.accent
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("%n unread message(s)", "", count)
    Text {
        id: label
        anchors.centerIn: parent
        text: indicator.text
        color: Style.textOnAccent
        font: Style.captionFont
    }
}
