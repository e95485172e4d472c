import QtQuick 2.15
import QtQml 2.15
import QtQuick.Controls 2.15
import QtMultimedia 5.15
import com.desktop.controls 1.0

// An audio or video attachment as the player presents it: the picture, and
// under it play and pause, the position on the player's clock with seeking,
// rewinding for long media, and the volume.
Item {
    id: view
    property var presenter: null
    readonly property int duration: presenter ? Number(presenter.multimediaDuration) : 0
    readonly property int position: presenter ? presenter.multimediaPosition : 0
    readonly property bool playing: presenter ? presenter.playingMultimedia : false
    readonly property bool failed: presenter ? presenter.multimediaError : false
    readonly property bool canRewind: duration >= (presenter ? presenter.multimediaRewindThreshold : 0)

    function togglePlay() {
        if (!presenter || failed)
            return
        if (playing)
            presenter.pauseMultimedia()
        else
            presenter.playMultimedia()
    }
    function seekTo(ms) {
        if (presenter && !failed && duration > 0)
            presenter.multimediaPosition = Math.max(0, Math.min(duration, Math.round(ms)))
    }
    function rewind(steps) {
        seekTo(position + steps * presenter.multimediaRewindStep)
    }
    function timeText(ms) {
        const total = Math.max(0, Math.floor(ms / 1000))
        const minutes = Math.floor(total / 60)
        const seconds = total % 60
        return minutes + ":" + (seconds < 10 ? "0" : "") + seconds
    }

    VideoOutput {
        id: output
        objectName: "viewerVideo"
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: controls.top; margins: Style.margin }
        source: view.presenter
        fillMode: VideoOutput.PreserveAspectFit
        visible: view.presenter && view.presenter.multimediaHasVideo === 1 && !view.failed
        Accessible.role: Accessible.Animation
        Accessible.name: qsTr("Video")
        MouseArea {
            anchors.fill: parent
            onClicked: view.togglePlay()
        }
    }

    // Sound without a picture: its name where the picture would be.
    Column {
        objectName: "viewerAudio"
        anchors.centerIn: output
        spacing: Style.spacing
        visible: view.presenter && view.presenter.multimediaHasAudio === 1 && view.presenter.multimediaHasVideo !== 1
                 && !view.failed
        IconImage {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "volume_20"
            tint: "onDark"
            size: 48
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.presenter ? view.presenter.name : ""
            textFormat: Text.PlainText
            font: Style.subtitleFont
            color: "white"
        }
    }

    Text {
        objectName: "viewerPlaybackError"
        anchors.centerIn: output
        visible: view.failed
        text: qsTr("This file cannot be played")
        textFormat: Text.PlainText
        font: Style.subtitleFont
        color: "white"
    }

    Rectangle {
        id: controls
        objectName: "viewerMediaControls"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: Style.margin }
        height: Style.controlHeight + 2 * Style.spacing
        radius: Style.radius
        color: Qt.rgba(1, 1, 1, 0.08)
        enabled: !view.failed

        Row {
            id: leftButtons
            anchors { left: parent.left; leftMargin: Style.spacing; verticalCenter: parent.verticalCenter }
            spacing: Style.spacingSmall
            IconButton {
                objectName: "viewerPlay"
                iconName: view.playing ? "pause_20" : "play_20"
                tint: "onDark"
                text: view.playing ? qsTr("Pause") : qsTr("Play")
                onClicked: view.togglePlay()
            }
            IconButton {
                objectName: "viewerRewindBack"
                visible: view.canRewind
                iconName: "previous_20"
                tint: "onDark"
                text: qsTr("Back %1 s").arg(Math.round(view.presenter.multimediaRewindStep / 1000))
                onClicked: view.rewind(-1)
            }
            IconButton {
                objectName: "viewerRewindForward"
                visible: view.canRewind
                iconName: "next_20"
                tint: "onDark"
                text: qsTr("Forward %1 s").arg(Math.round(view.presenter.multimediaRewindStep / 1000))
                onClicked: view.rewind(1)
            }
        }
        Text {
            id: timeLabel
            objectName: "viewerTime"
            anchors { left: leftButtons.right; leftMargin: Style.spacing; verticalCenter: parent.verticalCenter }
            text: view.timeText(view.position) + " / " + view.timeText(view.duration)
            textFormat: Text.PlainText
            font: Style.captionFont
            color: "white"
        }
        Slider {
            id: seek
            objectName: "viewerSeek"
            anchors { left: timeLabel.right; leftMargin: Style.spacing; right: volumeIcon.left; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
            from: 0
            to: Math.max(1, view.duration)
            stepSize: 1000
            enabled: view.duration > 0
            Accessible.name: qsTr("Position")
            // Follows the clock except while the user holds it.
            Binding on value {
                when: !seek.pressed
                value: view.position
                restoreMode: Binding.RestoreNone
            }
            onPressedChanged: if (!pressed) view.seekTo(value)
            onMoved: if (!pressed) view.seekTo(value)
        }
        IconImage {
            id: volumeIcon
            anchors { right: volume.left; rightMargin: Style.spacingSmall; verticalCenter: parent.verticalCenter }
            name: "volume_20"
            tint: "onDark"
        }
        Slider {
            id: volume
            objectName: "viewerVolume"
            anchors { right: parent.right; rightMargin: Style.spacing; verticalCenter: parent.verticalCenter }
            width: 96
            from: 0
            to: 100
            stepSize: 5
            value: view.presenter ? view.presenter.multimediaVolume : 100
            Accessible.name: qsTr("Volume")
            onMoved: if (view.presenter) view.presenter.multimediaVolume = Math.round(value)
        }
    }
}
