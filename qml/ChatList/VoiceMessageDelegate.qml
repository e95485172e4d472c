import QtQuick 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "."

// A voice message: play and pause, its waveform with the played part, a
// click on the wave moves there, the position and the duration.
BubbleDelegate {
    id: voiceMessage
    property var levels: []
    property url voiceUrl: ""
    property var duration: 0
    property real playbackProgress: 0
    // VoiceMessageEntry.State: Playing 0, Stopped 1, Paused 2, Error 3.
    property int playState: 1
    property int contentState: 0
    property real progress: 0
    signal playRequested()
    signal pauseRequested()
    signal resumeRequested()
    signal seekRequested(real percent)
    signal transferRequested()
    objectName: "voiceMessage:" + messageId
    accessibleText: qsTr("Voice message, %1").arg(durationText)
    // Room for the widest time it can show while it plays, so that the
    // time neither runs out of the bubble nor wraps and makes the bubble
    // jump as it ticks. A position is often wider than the duration (in
    // Russian "22 секунды" against "0 секунд"), so the widest minutes and
    // the widest seconds it can reach are measured, each on its own: a
    // time is its minutes followed by its seconds.
    preferredWidth: Math.max(260, 40 + Style.spacing + Math.ceil(widestTimeWidth) + Style.spacingSmall)
    FontMetrics {
        id: timeMetrics
        font: Style.captionFont
    }
    readonly property real widestTimeWidth: {
        const total = Math.max(0, Math.floor(Number(duration) / 1000))
        const minutes = Math.floor(total / 60)
        const width = function (ms) { return timeMetrics.advanceWidth(FormatUtils.formatDurationFromMSecs(ms)) }
        let seconds = 0
        for (let s = 0; s <= Math.min(59, total); ++s)
            seconds = Math.max(seconds, width(s * 1000))
        // Every plural form of the largest minute counts it reaches.
        let minutesPart = 0
        for (let m = Math.max(1, minutes - 20); m <= minutes; ++m)
            minutesPart = Math.max(minutesPart, width(m * 60000) - width(0))
        return minutesPart + seconds + timeMetrics.advanceWidth(" / " + durationText) + 1
    }
    readonly property bool playing: playState === 0
    readonly property bool playable: String(voiceUrl) !== ""
    readonly property string durationText: FormatUtils.formatDurationFromMSecs(Number(duration))
    readonly property string positionText: FormatUtils.formatDurationFromMSecs(Math.round(Number(duration) * playbackProgress))
    // Its round button: play and pause, or the transfer until it is here.
    function mainAction() {
        if (playable)
            playButton.toggle()
        else
            transferRequested()
    }

    RowLayout {
        width: parent.width
        spacing: Style.spacing
        Item {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            Rectangle {
                id: playButton
                objectName: "voicePlay:" + voiceMessage.messageId
                anchors.fill: parent
                radius: width / 2
                color: voiceMessage.playable ? Style.accent : Style.tonal
                visible: voiceMessage.playable
                IconImage {
                    anchors.centerIn: parent
                    name: voiceMessage.playing ? "pause_16" : "play_16"
                    tint: "onAccent"
                }
                // The playing state, for tests and assistive tools.
                property bool playing: voiceMessage.playing
                function toggle() {
                    if (voiceMessage.playing)
                        voiceMessage.pauseRequested()
                    else if (voiceMessage.playState === 2)
                        voiceMessage.resumeRequested()
                    else
                        voiceMessage.playRequested()
                }
                // Tab reaches it in the conversation; Space or Enter plays
                // and pauses as a click does, once: a held key's repeats
                // would flip it back and forth.
                activeFocusOnTab: voiceMessage.controlsOnTab || activeFocus
                readonly property bool drawsFocusRing: true
                // Playing or paused, the arrows move a tenth back or on, as
                // a click on the wave does; otherwise they go to the list.
                function step(tenths) {
                    if (voiceMessage.playState !== 0 && voiceMessage.playState !== 2)
                        return false
                    const percent = 100 * voiceMessage.playbackProgress + 10 * tenths
                    voiceMessage.seekRequested(Math.max(0, Math.min(100, percent)))
                    return true
                }
                Keys.onLeftPressed: function (event) { event.accepted = step(-1) }
                Keys.onRightPressed: function (event) { event.accepted = step(1) }
                Keys.onSpacePressed: function (event) { if (!event.isAutoRepeat) toggle() }
                Keys.onReturnPressed: function (event) { if (!event.isAutoRepeat) toggle() }
                Keys.onEnterPressed: function (event) { if (!event.isAutoRepeat) toggle() }
                Accessible.role: Accessible.Button
                Accessible.name: voiceMessage.playing ? qsTr("Pause") : qsTr("Play")
                Accessible.focusable: true
                Accessible.onPressAction: toggle()
                FocusRing { control: null; shown: playButton.activeFocus; radius2: playButton.radius }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: playButton.toggle()
                }
            }
            TransferRing {
                anchors.fill: parent
                visible: !voiceMessage.playable
                running: voiceMessage.contentState === 1 || voiceMessage.contentState === 3
                progress: voiceMessage.progress
                onClicked: voiceMessage.transferRequested()
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            AudioWave {
                id: wave
                objectName: "voiceWave:" + voiceMessage.messageId
                Layout.fillWidth: true
                Layout.preferredHeight: 28
                levels: voiceMessage.levels
                progress: voiceMessage.playbackProgress
                progressColor: Style.accent
                backgroundColor: Style.textDisabled
                MouseArea {
                    anchors.fill: parent
                    enabled: voiceMessage.playable && voiceMessage.playState !== 1
                    cursorShape: Qt.PointingHandCursor
                    onClicked: function (mouse) { voiceMessage.seekRequested(100 * mouse.x / width) }
                }
            }
            Text {
                objectName: "voiceTime:" + voiceMessage.messageId
                // A bubble held narrower by the window wraps it instead.
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: voiceMessage.playState === 1 ? voiceMessage.durationText
                                                   : voiceMessage.positionText + " / " + voiceMessage.durationText
                font: Style.captionFont
                color: voiceMessage.playState === 3 ? Style.error : Style.textSecondary
            }
        }
    }
}
