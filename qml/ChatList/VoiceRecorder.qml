import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The editor while a voice message is recorded: how long it runs, Cancel and
// Send. The presenter starts and stops the recording; this only follows it.
Item {
    id: recorder
    objectName: "voiceRecorder"
    property var presenter: null
    // Between the start and the end the presenter reports.
    property bool recording: false
    property bool starting: false
    property double startedAt: 0
    property int elapsedMs: 0
    // When the microphone was clicked. Send comes up under the pointer, where
    // the microphone was: a second click there this soon repeats the first
    // (a double click, a hand unsure the first took) and sends nothing.
    property double requestedAt: 0
    readonly property int repeatClickMs: 1000
    signal ended()
    // No recording began; the text says why.
    signal unavailable(string text)
    implicitHeight: visible ? Style.controlHeight + Style.spacing : 0
    height: implicitHeight
    // While recording the keys are the recorder's: Escape cancels, Enter sends.
    Keys.onPressed: function (event) {
        if (!presenter)
            return
        if (event.key === Qt.Key_Escape) {
            presenter.cancelVoiceRecord()
            event.accepted = true
        } else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            presenter.finishVoiceRecord()
            event.accepted = true
        }
    }

    function stop() {
        const was = recording
        starting = false
        recording = false
        if (was)
            ended()
    }

    function start() {
        if (!presenter || recording || starting)
            return
        requestedAt = Date.now()
        starting = true
        presenter.startVoiceRecord()
    }

    Connections {
        target: recorder.presenter
        function onVoiceRecordStarted() {
            recorder.starting = false
            recorder.recording = true
            recorder.startedAt = Date.now()
            recorder.elapsedMs = 0
            recorder.forceActiveFocus()
        }
        function onVoiceRecordUnavailable(text) {
            recorder.starting = false
            recorder.unavailable(text)
        }
        function onVoiceRecordFinished() { recorder.stop() }
        function onVoiceRecordCanceled() { recorder.stop() }
    }

    Timer {
        interval: 200
        repeat: true
        running: recorder.recording
        onTriggered: recorder.elapsedMs = Date.now() - recorder.startedAt
    }

    // What is shown while recording, made only then.
    Loader {
        anchors.fill: parent
        active: recorder.recording
        sourceComponent: Item {
            Rectangle {
                id: dot
                anchors { left: parent.left; leftMargin: Style.margin; verticalCenter: parent.verticalCenter }
                width: 10
                height: 10
                radius: 5
                color: Style.error
                SequentialAnimation on opacity {
                    running: recorder.recording
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.2; duration: 600 }
                    NumberAnimation { to: 1; duration: 600 }
                }
            }
            Label {
                id: time
                objectName: "voiceRecordTime"
                anchors { left: dot.right; leftMargin: Style.spacing; verticalCenter: parent.verticalCenter }
                // A clock's minutes and seconds, as a recorder shows them.
                text: Math.floor(recorder.elapsedMs / 60000) + ":" + ("0" + Math.floor(recorder.elapsedMs / 1000) % 60).slice(-2)
                font: Style.bodyMediumFont
                color: Style.textPrimary
            }
            Label {
                anchors { left: time.right; leftMargin: Style.margin; right: buttons.left; verticalCenter: parent.verticalCenter }
                text: qsTr("Recording a voice message")
                elide: Text.ElideRight
                font: Style.bodyFont
                color: Style.textSecondary
            }
            Row {
                id: buttons
                anchors { right: parent.right; rightMargin: Style.spacingSmall; verticalCenter: parent.verticalCenter }
                spacing: Style.spacingSmall
                // Reached by Tab; a click leaves the keys with the recorder.
                IconButton {
                    objectName: "voiceRecordCancel"
                    iconName: "delete_20"
                    text: qsTr("Cancel recording")
                    focusPolicy: Qt.TabFocus
                    onClicked: if (recorder.presenter) recorder.presenter.cancelVoiceRecord()
                }
                IconButton {
                    objectName: "voiceRecordSend"
                    iconName: "send_20"
                    tint: "accent"
                    text: qsTr("Send the voice message")
                    focusPolicy: Qt.TabFocus
                    onClicked: {
                        if (recorder.presenter && Date.now() - recorder.requestedAt >= recorder.repeatClickMs)
                            recorder.presenter.finishVoiceRecord()
                    }
                }
            }
        }
    }
}
