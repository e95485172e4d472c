import QtQuick 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import "."

// The calls of the main view: the one call presenter, the call window it
// opens for a call going out or coming in, and the sounds of the call's
// phases. The header, the call list and the conversation reach it through
// CallCenter.
Item {
    id: calls
    objectName: "callIntegration"
    readonly property alias presenter: presenter
    property var callWindow: null
    // The sound being played: "", "dialing", "ringing", "busy", "ending" or
    // "reconnecting".
    readonly property string sound: soundEffect.name
    // Made at its first opening: most sessions never show it.
    property var callList: null

    function isCurrent(chatId) {
        return String(chatId) === String(presenter.chatId)
    }
    function startCall(chatId) {
        presenter.startCall(chatId)
    }
    function startCallByContactId(contactId) {
        presenter.startCallByContactId(contactId)
    }
    function showCallList() {
        if (callList === null) {
            callList = callListComponent.createObject(calls)
            callList.callRequested.connect(calls.startCall)
        }
        callList.open()
    }

    // One window per call: a window left from an ended call gives way to
    // the next call without freeing the presenter that call now holds.
    function openWindow(phase, raise) {
        if (callWindow !== null && callWindow.phase === "ended") {
            callWindow.clearOnDestroy = false
            dropWindow()
        }
        if (callWindow === null) {
            callWindow = windowComponent.createObject(calls, { presenter: presenter, chatId: presenter.chatId })
            callWindow.closeRequested.connect(dropWindow)
        }
        callWindow.setPhase(phase, "")
        callWindow.show()
        if (raise) {
            callWindow.raise()
            callWindow.requestActivate()
        }
    }
    function setPhase(chatId, phase, error) {
        if (callWindow === null || !isCurrent(chatId))
            return false
        callWindow.setPhase(phase, error)
        return true
    }
    function dropWindow() {
        if (callWindow === null)
            return
        const window = callWindow
        callWindow = null
        window.hide()
        window.destroy()
    }

    function play(name) {
        soundEffect.stop()
        soundEffect.name = name
        if (name !== "")
            soundEffect.play()
    }

    Component.onCompleted: CallCenter.calls = calls
    Component.onDestruction: {
        if (CallCenter.calls === calls)
            CallCenter.calls = null
        dropWindow()
    }

    Component {
        id: windowComponent
        CallWindow {}
    }

    Component {
        id: callListComponent
        CallListDialog {}
    }
    // Notices while no call window and no conversation is open.
    ToastManager {
        id: toasts
        objectName: "callToasts"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: Style.marginLarge }
    }

    // The player is made at the first sound, which many sessions never
    // reach: making it sets up its audio output, milliseconds of the main
    // view's making.
    QtObject {
        id: soundEffect
        objectName: "callSound"
        property string name: ""
        readonly property bool looped: name === "dialing" || name === "ringing" || name === "reconnecting"
        property QtObject player: null
        // Set once the player could not be made: it is not tried again, so
        // the warning comes once, not at every sound.
        property bool unavailable: false
        function play() {
            if (unavailable)
                return
            if (player === null) {
                const component = Qt.createComponent(Qt.resolvedUrl("CallSound.qml"))
                if (component.status === Component.Ready)
                    player = component.createObject(calls)
                if (player === null) {
                    unavailable = true
                    console.warn("The call sound could not be made:", component.errorString())
                    return
                }
                player.name = Qt.binding(function () { return soundEffect.name })
                player.looped = Qt.binding(function () { return soundEffect.looped })
            }
            player.play()
        }
        function stop() {
            if (player !== null)
                player.stop()
        }
    }

    CallPresenter {
        id: presenter
        objectName: "callPresenter"
        onOutgoingCall: function (chatId, error) {
            calls.openWindow("outgoing", false)
            calls.play("dialing")
        }
        onIncomingCall: function (chatId, error) {
            calls.openWindow("incoming", true)
            calls.play("ringing")
        }
        onEstablishingCall: function (chatId, error) {
            if (calls.callWindow === null)
                calls.openWindow("establishing", false)
            else if (!calls.setPhase(chatId, "establishing", error))
                return
            calls.play("")
        }
        onCallEstablished: function (chatId, error) {
            if (calls.setPhase(chatId, "connected", error))
                calls.play("")
        }
        onReconnectingCall: function (chatId, error) {
            if (calls.setPhase(chatId, "reconnecting", error))
                calls.play("reconnecting")
        }
        onContinueCall: function (chatId, error) {
            if (calls.setPhase(chatId, "connected", error))
                calls.play("")
        }
        onCallEnded: function (chatId, error) {
            if (calls.setPhase(chatId, "ended", error))
                calls.play(error === qsTranslate("CallPresenter", "Busy") ? "busy" : "ending")
        }
        // Nothing reached the core: the window says why and goes.
        onOfflineCall: function (chatId, error) {
            calls.openWindow("ended", false)
            calls.callWindow.setPhase("ended", error)
        }
        onShowWarning: function (warning) {
            const editorNotices = CallCenter.editorNotices
            if (calls.callWindow !== null)
                calls.callWindow.showWarning(warning)
            else if (editorNotices && editorNotices.visible)
                editorNotices.show(warning, true)
            else
                toasts.show(warning, true)
        }
    }
}
