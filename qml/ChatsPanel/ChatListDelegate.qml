import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import "../MainWindow"

// A row of the chat list. A search's new results make every shown row anew,
// so a row is made of little: no control around it, and the parts sit on the
// row in an order that lays each text out once (an item takes up its anchors
// when it is complete, and the items declared last are complete first: each
// text is declared before the parts its width hangs on). The marks and
// counters are made with the row and shown or hidden: the list reuses its
// rows as it scrolls, and a loader would make and drop a mark each time a
// row is given another chat.
MouseArea {
    id: row
    property string chatName: ""
    property url avatarSource: ""
    property string preview: ""
    property string sender: ""
    property string draft: ""
    property string typing: ""
    property string time: ""
    property int unreadCount: 0
    property int mentionCount: 0
    property bool muted: false
    property bool pinned: false
    property bool selected: false
    // The last message's MessageEntry.DeliveryStatus when it is the
    // account's own, else 0: one that did not go out says so here as in
    // the conversation, not only once the chat is opened.
    property int deliveryStatus: 0
    readonly property bool notSent: deliveryStatus === 5
    readonly property int leftPadding: Style.spacingLarge
    readonly property int rightPadding: Style.spacingLarge
    // Pressed by assistive technology, as a key would: no pointer involved.
    signal activated()

    // What the second line says: typing beats a draft, a draft beats the
    // last message.
    readonly property string secondLine: shownLine(false)
    // Others' words and names each keep the direction of their own script
    // (isolated), so that a right-to-left name does not turn the line
    // around and a right-to-left text cut at its end gets its ellipsis on
    // its own side, beside the cut.
    function shownLine(isolated) {
        const isolate = function (text) { return isolated ? "\u2068" + text + "\u2069" : text }
        return typing !== "" ? typing
            : draft !== "" ? qsTr("Draft: %1").arg(isolate(draft))
            : sender !== "" && preview !== "" ? qsTr("%1: %2").arg(isolate(sender)).arg(isolate(preview))
            : preview
    }

    implicitHeight: Style.delegateHeight
    hoverEnabled: true
    Accessible.role: Accessible.ListItem
    Accessible.name: {
        let parts = [chatName]
        if (unreadCount > 0)
            parts.push(qsTr("%n unread message(s)", "", unreadCount))
        if (mentionCount > 0)
            parts.push(qsTr("you were mentioned"))
        if (muted)
            parts.push(qsTr("muted"))
        if (secondLine !== "")
            parts.push(secondLine)
        if (notSent)
            parts.push(qsTr("not sent"))
        return parts.join(", ")
    }
    Accessible.onPressAction: activated()

    DelegateBackground {
        anchors.fill: parent
        selected: row.selected
        hovered: row.containsMouse
        // The right button opens the chat's menu: the row is not pressed.
        pressed: row.pressed && (row.pressedButtons & Qt.LeftButton)
    }
    Text {
        id: subtitle
        objectName: "chatSubtitle"
        anchors { left: title.left; right: counters.left; rightMargin: counters.width > 0 ? Style.spacing : 0 }
        anchors.top: parent.verticalCenter
        anchors.topMargin: 3
        text: row.shownLine(true)
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        font: Style.bodyFont
        color: row.typing !== "" || row.draft !== "" ? Style.accentText : Style.textSecondary
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    Text {
        id: title
        objectName: "chatTitle"
        anchors { left: avatar.right; leftMargin: Style.spacingLarge; right: marks.left; rightMargin: Style.spacing }
        // Centred alone on the row, or just above the middle over the
        // second line: one anchor, so that no change of the second line
        // ever leaves the title with two vertical anchors or none.
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: row.secondLine !== "" ? -(height / 2 + 1) : 0
        text: row.chatName
        horizontalAlignment: Text.AlignLeft
        textFormat: Text.PlainText
        font: Style.bodyMediumFont
        color: Style.textPrimary
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    ListAvatar {
        id: avatar
        anchors { left: parent.left; leftMargin: row.leftPadding; verticalCenter: parent.verticalCenter }
        name: row.chatName
        source: row.avatarSource
    }
    // The marks and counters are placed by bindings, not by Rows: a Row
    // places its items in the next polish, after the row was given another
    // chat, and every move of the list then asked for a second, empty frame
    // that held the next one back.
    Item {
        id: marks
        readonly property real pinWidth: row.pinned ? pin.width : 0
        readonly property real muteX: pinWidth > 0 ? pinWidth + Style.spacingSmall : 0
        readonly property real muteWidth: row.muted ? mute.width : 0
        readonly property real notSentX: muteWidth > 0 ? muteX + muteWidth + Style.spacingSmall
            : pinWidth > 0 ? muteX : 0
        readonly property real notSentWidth: row.notSent ? failedMark.width : 0
        readonly property real timeX: notSentWidth > 0 ? notSentX + notSentWidth + Style.spacingSmall : notSentX
        anchors { right: parent.right; rightMargin: row.rightPadding; verticalCenter: title.verticalCenter }
        // The row's own properties, not the marks' visible: that is false
        // too while anything around the row is hidden, and every hidden
        // row's title would be laid out anew.
        width: row.time !== "" ? timeX + timeText.width
            : notSentWidth > 0 ? notSentX + notSentWidth : muteWidth > 0 ? muteX + muteWidth : pinWidth
        height: Math.max(row.pinned ? pin.height : 0, row.muted ? mute.height : 0, row.notSent ? failedMark.height : 0,
                         row.time !== "" ? timeText.height : 0)
        IconImage { id: pin; visible: row.pinned; name: "pin_16" }
        IconImage { id: mute; objectName: "mutedMark"; x: marks.muteX; visible: row.muted; name: "mute_16" }
        IconImage {
            id: failedMark
            objectName: "notSentMark"
            x: marks.notSentX
            visible: row.notSent
            name: "failed_16"
            tint: "error"
        }
        Text {
            id: timeText
            objectName: "chatTime"
            x: marks.timeX
            visible: row.time !== ""
            text: row.time
            textFormat: Text.PlainText
            font: Style.captionFont
            color: Style.textSecondary
        }
    }
    Item {
        id: counters
        readonly property real mentionWidth: row.mentionCount > 0 ? mention.width : 0
        readonly property real unreadX: mentionWidth > 0 ? mentionWidth + Style.spacingSmall : 0
        anchors { right: parent.right; rightMargin: row.rightPadding; verticalCenter: subtitle.verticalCenter }
        width: row.unreadCount > 0 ? unreadX + unread.width : mentionWidth
        height: Math.max(row.mentionCount > 0 ? mention.height : 0, row.unreadCount > 0 ? unread.height : 0)
        // The row's name tells both: read inside it too, they were read twice.
        MentionIndicator { id: mention; visible: row.mentionCount > 0; Accessible.ignored: true }
        UnreadIndicator {
            id: unread
            objectName: "unreadCounter"
            x: counters.unreadX
            count: row.unreadCount
            muted: row.muted
            Accessible.ignored: true
        }
    }
}
