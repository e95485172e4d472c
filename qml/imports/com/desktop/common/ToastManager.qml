import QtQuick 2.15
import com.desktop.controls 1.0

// Shows notices one at a time, in the order they came; each stays for
// duration ms. timer is any object with a triggered signal, restart() and
// stop(): a test gives its own so the queue moves on its command.
Item {
    id: manager
    property int duration: Style.toastDuration
    property var queue: []
    readonly property var current: queue.length > 0 ? queue[0] : null
    readonly property int count: queue.length
    property QtObject timer: defaultTimer
    // The notice keeps a margin from both sides of what it is centred over.
    property real maximumWidth: parent ? parent.width - 2 * Style.margin : 480

    // The notice is made with the first one: most views never show any.
    // Until then the manager keeps the size of an empty notice, as the
    // notice made at once gave it, so that it is placed as before. The size
    // is the notice's own: the loader's follows its place too, and the
    // manager's size moves that place (a binding loop).
    implicitWidth: shown.item ? shown.item.implicitWidth : 2 * Style.margin
    implicitHeight: shown.item ? shown.item.implicitHeight : Style.controlHeight + Style.spacing
    onCurrentChanged: if (current !== null) shown.active = true

    // A notice equal to the last one queued (or the one showing) is not
    // queued again: a key held or pressed over and over would otherwise
    // hold every later notice behind its repeats. The one showing stays its
    // whole time from the repeat instead: pressed just before it went, it
    // would be gone before it could be read.
    function show(text, error) {
        const notice = { text: String(text), error: error === true }
        const last = queue.length > 0 ? queue[queue.length - 1] : null
        if (last !== null && last.text === notice.text && last.error === notice.error) {
            if (queue.length === 1)
                timer.restart()
            return
        }
        queue = queue.concat([notice])
        if (queue.length === 1)
            timer.restart()
    }

    function expire() {
        if (queue.length === 0)
            return
        queue = queue.slice(1)
        if (queue.length > 0)
            timer.restart()
        else
            timer.stop()
    }

    Timer {
        id: defaultTimer
        interval: manager.duration
    }
    Connections {
        target: manager.timer
        function onTriggered() { manager.expire() }
    }

    Loader {
        id: shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        active: false
        sourceComponent: Toast {
            objectName: "currentToast"
            visible: manager.current !== null
            text: manager.current ? manager.current.text : ""
            error: manager.current ? manager.current.error : false
            maximumWidth: manager.maximumWidth
        }
    }
}
