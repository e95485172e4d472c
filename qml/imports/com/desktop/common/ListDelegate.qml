import QtQuick 2.15
import QtQuick.Layouts 1.15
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
    property int avatarColorIndex: 0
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

    contentItem: RowLayout {
        spacing: Style.spacingLarge
        Avatar {
            name: delegate.title
            source: delegate.avatarSource
            colorIndex: delegate.avatarColorIndex
            size: Style.avatarSize
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Style.spacingSmall
            RowLayout {
                Layout.fillWidth: true
                spacing: Style.spacing
                Text {
                    Layout.fillWidth: true
                    text: delegate.title
                    font: Style.bodyMediumFont
                    color: delegate.enabled ? Style.textPrimary : Style.textDisabled
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                }
                IconImage { visible: delegate.pinned; name: "pin_16" }
                IconImage { visible: delegate.muted; name: "mute_16" }
                Text {
                    visible: delegate.time !== ""
                    text: delegate.time
                    font: Style.captionFont
                    color: Style.textSecondary
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Style.spacing
                Text {
                    Layout.fillWidth: true
                    text: delegate.subtitle
                    font: Style.bodyFont
                    color: Style.textSecondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                }
                MentionIndicator { visible: delegate.mentioned }
                UnreadIndicator { count: delegate.unreadCount; muted: delegate.muted }
            }
        }
    }
}
