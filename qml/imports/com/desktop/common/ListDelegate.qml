import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0

// The common two-line list entry: avatar, title and subtitle, the time and
// the counters on the right.
ItemDelegate {
    id: delegate
    property string title: ""
    property string subtitle: ""
    property string time: ""
    property url avatarSource: ""
    property int unreadCount: 0
    property bool mentioned: false
    property bool muted: false
    property bool pinned: false
    property bool selected: false

    implicitWidth: 320
    implicitHeight: Style.delegateHeight
    leftPadding: Style.spacingLarge
    rightPadding: Style.spacingLarge
    highlighted: selected
    Accessible.name: subtitle !== "" ? title + ", " + subtitle : title

    background: Rectangle {
        color: delegate.selected ? Style.selection : delegate.down ? Style.selection
               : delegate.hovered ? Style.hover : "transparent"
        FocusRing { control: delegate; radius2: 0; anchors.margins: 0 }
    }

    // Anchors rather than layouts: lists hold many of these.
    contentItem: Item {
        implicitHeight: Style.avatarSize
        Avatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            name: delegate.title
            source: delegate.avatarSource
            size: Style.avatarSize
        }
        Row {
            id: marks
            anchors.right: parent.right
            anchors.verticalCenter: titleText.verticalCenter
            spacing: Style.spacingSmall
            Loader { active: delegate.pinned; visible: active; sourceComponent: IconImage { name: "pin_16" } }
            Loader { active: delegate.muted; visible: active; sourceComponent: IconImage { name: "mute_16" } }
            Text {
                visible: delegate.time !== ""
                text: delegate.time
                font: Style.captionFont
                color: Style.textSecondary
            }
        }
        Text {
            id: titleText
            anchors.left: avatar.right
            anchors.leftMargin: Style.spacingLarge
            anchors.right: marks.left
            anchors.rightMargin: Style.spacing
            anchors.bottom: parent.verticalCenter
            anchors.bottomMargin: 1
            text: delegate.title
            horizontalAlignment: Text.AlignLeft
            font: Style.bodyMediumFont
            color: delegate.enabled ? Style.textPrimary : Style.textDisabled
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Row {
            id: counters
            anchors.right: parent.right
            anchors.verticalCenter: subtitleText.verticalCenter
            spacing: Style.spacingSmall
            Loader { active: delegate.mentioned; visible: active; sourceComponent: MentionIndicator {} }
            Loader {
                active: delegate.unreadCount > 0
                visible: active
                sourceComponent: UnreadIndicator { count: delegate.unreadCount; muted: delegate.muted }
            }
        }
        Text {
            id: subtitleText
            anchors.left: titleText.left
            anchors.right: counters.left
            anchors.rightMargin: counters.width > 0 ? Style.spacing : 0
            anchors.top: parent.verticalCenter
            anchors.topMargin: 3
            text: delegate.subtitle
            horizontalAlignment: Text.AlignLeft
            font: Style.bodyFont
            color: Style.textSecondary
            elide: Text.ElideRight
            maximumLineCount: 1
            textFormat: Text.PlainText
        }
    }
}
