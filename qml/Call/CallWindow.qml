import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import "../MainWindow"
import "."

// The window of one call, over the main window and movable on its own: the
// peer (or the group's members in the call), the phase the presenter gives,
// the running time once connected, the reason an ended call gives, and the
// microphone and hang-up buttons; an incoming call offers accept and
// decline. It closes itself a while after the call ended; destroyed, it
// frees the presenter for the next call.
Window {
    id: window
    objectName: "callWindow"
    property var presenter: null
    // The call's chat, as it was when the window opened.
    property var chatId: 0
    // incoming, outgoing, establishing, connected, reconnecting, ended
    property string phase: "outgoing"
    property string reason: ""
    property string warning: ""
    property double connectedAt: 0
    property double elapsedMs: 0
    // Off when a newer call took the presenter over before this window went.
    property bool clearOnDestroy: true
    readonly property bool isGroup: presenter !== null && presenter.chatType === 1
    readonly property string peerName: presenter ? presenter.chatName : ""
    readonly property int closeDelayMs: 3000
    signal closeRequested()

    width: 360
    height: 480
    minimumWidth: 300
    minimumHeight: 400
    flags: Qt.Window | Qt.WindowStaysOnTopHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    title: peerName !== "" ? qsTr("Call with %1").arg(peerName) : qsTr("Call")
    color: "transparent"

    function clockText(ms) {
        const total = Math.max(0, Math.floor(ms / 1000))
        const hours = Math.floor(total / 3600)
        const minutes = Math.floor((total % 3600) / 60)
        const seconds = total % 60
        const two = function (n) { return (n < 10 ? "0" : "") + n }
        return (hours > 0 ? hours + ":" : "") + two(minutes) + ":" + two(seconds)
    }
    function setPhase(value, error) {
        phase = value
        if (value === "connected" && connectedAt === 0) {
            connectedAt = Date.now()
            elapsedMs = 0
        }
        if (value === "ended") {
            reason = error || ""
            warning = ""
            if (connectedAt > 0)
                elapsedMs = Date.now() - connectedAt
            closeTimer.restart()
        }
    }
    function showWarning(text) {
        warning = text
        warningTimer.restart()
    }

    Timer {
        id: clock
        interval: 1000
        repeat: true
        running: window.phase === "connected" || window.phase === "reconnecting"
        onTriggered: window.elapsedMs = Date.now() - window.connectedAt
    }
    Timer {
        id: closeTimer
        interval: window.closeDelayMs
        onTriggered: window.closeRequested()
    }
    Timer {
        id: warningTimer
        interval: Style.toastDuration
        onTriggered: window.warning = ""
    }

    // Closing the window ends the call it shows.
    onClosing: function (close) {
        if (window.phase === "ended")
            return
        close.accepted = false
        if (!window.presenter)
            return
        if (window.phase === "incoming")
            window.presenter.rejectCall(window.presenter.chatId)
        else
            window.presenter.hangupCall(window.presenter.chatId)
    }
    Component.onDestruction: if (clearOnDestroy && presenter) presenter.clearCall()

    CallBackground {
        id: content
        objectName: "callContent"
        anchors.fill: parent
        Accessible.role: Accessible.Pane
        Accessible.name: window.title

        Column {
            id: top
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: Style.marginLarge * 2 }
            spacing: Style.spacingLarge

            ListAvatar {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !window.isGroup
                size: 96
                name: window.peerName
                source: window.presenter ? window.presenter.chatAvatarUrl : ""
            }
            Text {
                objectName: "callPeerName"
                width: parent.width - 2 * Style.margin
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: window.peerName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Style.headlineFont
                color: "#ffffff"
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "callPhase"
                width: parent.width - 2 * Style.margin
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: window.presenter ? window.presenter.state : ""
                textFormat: Text.PlainText
                font: Style.bodyFont
                color: Qt.rgba(1, 1, 1, 0.8)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "callTime"
                anchors.horizontalCenter: parent.horizontalCenter
                // Once ended, the time the call lasted.
                visible: window.connectedAt > 0
                text: window.clockText(window.elapsedMs)
                font.family: Style.fontFamily
                font.pixelSize: Style.fontSizeExtraLarge
                color: "#ffffff"
                Accessible.role: Accessible.StaticText
                Accessible.name: qsTr("Call time %1").arg(text)
            }
            Text {
                objectName: "callReason"
                width: parent.width - 2 * Style.margin
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                visible: window.phase === "ended" && text !== ""
                text: window.reason
                textFormat: Text.PlainText
                font: Style.subtitleFont
                color: "#ffffff"
                // Told as it shows: the buttons that had the keys are gone
                // and the window closes within seconds.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Text {
                objectName: "callMutedText"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: window.presenter !== null && window.presenter.muted && window.phase !== "ended"
                text: qsTr("Your microphone is off")
                font: Style.captionFont
                color: Qt.rgba(1, 1, 1, 0.8)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The members in a group call, as they join and leave; a row of
        // tiles centred under the phase, wrapping when it is full.
        Flow {
            objectName: "callMembers"
            readonly property int tileWidth: 72
            visible: window.isGroup
            anchors { horizontalCenter: parent.horizontalCenter; top: top.bottom; bottom: warningText.top; margins: Style.margin }
            width: Math.max(tileWidth, Math.min(parent.width - 2 * Style.margin,
                                                tiles.count * (tileWidth + spacing) - spacing))
            spacing: Style.spacing
            Repeater {
                id: tiles
                model: window.isGroup && window.presenter ? window.presenter.contactModel : null
                delegate: Column {
                    objectName: "callMember:" + (model.contactName || "")
                    width: parent.tileWidth
                    spacing: Style.spacingSmall
                    ListAvatar {
                        anchors.horizontalCenter: parent.horizontalCenter
                        size: Style.avatarSize
                        name: model.contactName || ""
                        source: model.contactAvatarUrl || ""
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: model.contactName || ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Style.captionFont
                        color: "#ffffff"
                    }
                }
            }
        }

        Text {
            id: warningText
            objectName: "callWarning"
            anchors { left: parent.left; right: parent.right; bottom: buttons.top; margins: Style.margin; bottomMargin: Style.marginLarge }
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text !== ""
            text: window.warning
            textFormat: Text.PlainText
            font: Style.bodyFont
            color: "#ffffff"
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        Row {
            id: buttons
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: Style.marginLarge * 3 }
            spacing: Style.marginLarge * 2
            height: 56
            CallActionButton {
                objectName: "callDecline"
                visible: window.phase === "incoming"
                kind: "error"
                iconName: "call_end_20"
                text: qsTr("Decline")
                onClicked: window.presenter.rejectCall(window.presenter.chatId)
            }
            CallActionButton {
                objectName: "callAccept"
                visible: window.phase === "incoming"
                kind: "success"
                iconName: "call_20"
                text: qsTr("Accept")
                onClicked: window.presenter.acceptCall(window.presenter.chatId)
            }
            CallActionButton {
                objectName: "callMute"
                visible: window.phase !== "incoming" && window.phase !== "ended"
                kind: "neutral"
                on: window.presenter !== null && window.presenter.muted
                iconName: on ? "mic_off_20" : "mic_20"
                text: on ? qsTr("Turn the microphone on") : qsTr("Turn the microphone off")
                caption: on ? qsTr("Unmute") : qsTr("Mute")
                onClicked: window.presenter.toggleMute(window.presenter.chatId)
            }
            CallActionButton {
                objectName: "callHangup"
                visible: window.phase !== "incoming" && window.phase !== "ended"
                kind: "error"
                iconName: "call_end_20"
                text: qsTr("Hang up")
                onClicked: window.presenter.hangupCall(window.presenter.chatId)
            }
        }
    }
}
