import QtQuick 2.15
import QtTest 1.15
import com.desktop.common 1.0

// Notices come one after the other; each goes when its timer fires. The
// timer is the test's own, so nothing waits for real time.
Item {
    width: 600; height: 400

    QtObject {
        id: fakeTimer
        signal triggered()
        property int restarts: 0
        property int stops: 0
        function restart() { restarts++ }
        function stop() { stops++ }
    }
    ToastManager { id: manager; anchors.fill: parent; timer: fakeTimer }

    TestCase {
        name: "ToastManager"
        when: windowShown

        function init() {
            while (manager.count > 0)
                manager.expire()
            fakeTimer.restarts = 0
            fakeTimer.stops = 0
        }

        function shownText() {
            const toast = findChild(manager, "currentToast")
            return toast.visible ? toast.text : null
        }

        function test_queueInOrderAndExpireOnTheTimer() {
            manager.show("Link copied")
            manager.show("No connection", true)
            manager.show("Saved")
            compare(manager.count, 3)
            compare(shownText(), "Link copied")
            compare(fakeTimer.restarts, 1)

            fakeTimer.triggered()
            compare(shownText(), "No connection")
            verify(findChild(manager, "currentToast").error)
            compare(fakeTimer.restarts, 2)

            fakeTimer.triggered()
            compare(shownText(), "Saved")
            fakeTimer.triggered()
            compare(manager.count, 0)
            compare(shownText(), null)
            compare(fakeTimer.stops, 1)
        }

        // Pressed three times, a button that fails says so once; what
        // comes next is not held behind the repeats.
        function test_aRepeatOfTheLastNoticeIsNotQueued() {
            const sameAsLast = [
                { first: ["No microphone", true], then: ["No microphone", true], count: 1 },
                { first: ["No microphone", true], then: ["No microphone", false], count: 2 },
                { first: ["No microphone", true], then: ["No microphone.", true], count: 2 },
            ]
            for (const c of sameAsLast) {
                init()
                manager.show(c.first[0], c.first[1])
                manager.show(c.then[0], c.then[1])
                manager.show(c.then[0], c.then[1])
                compare(manager.count, c.count, JSON.stringify(c))
            }
            init()
            manager.show("Can't make call", true)
            manager.show("Can't make call", true)
            manager.show("Can't make call", true)
            manager.show("Can't record", true)
            compare(manager.count, 2)
            fakeTimer.triggered()
            compare(shownText(), "Can't record")
            // Not again while it shows; once it has gone, it shows again.
            manager.show("Can't record", true)
            compare(manager.count, 1)
            fakeTimer.triggered()
            compare(manager.count, 0)
            manager.show("Can't record", true)
            compare(manager.count, 1)
            compare(shownText(), "Can't record")
        }

        // A repeat of the notice that shows starts its time again, so that
        // one pressed just before it goes can still be read; a repeat of
        // one still waiting leaves the showing one's time alone.
        function test_aRepeatOfTheShowingNoticeStartsItsTimeAgain() {
            const cases = [
                { shown: ["Can't make call"], then: "Can't make call", triggers: 0, count: 1, restarts: 2 },
                { shown: ["Can't make call", "Can't record"], then: "Can't record", triggers: 0, count: 2, restarts: 1 },
                { shown: ["Can't make call", "Can't record"], then: "Can't record", triggers: 1, count: 1, restarts: 3 },
                { shown: ["Can't make call", "Can't record"], then: "Can't make call", triggers: 0, count: 3, restarts: 1 },
            ]
            for (const c of cases) {
                init()
                for (const text of c.shown)
                    manager.show(text, true)
                for (let i = 0; i < c.triggers; ++i)
                    fakeTimer.triggered()
                manager.show(c.then, true)
                compare(manager.count, c.count, JSON.stringify(c))
                compare(fakeTimer.restarts, c.restarts, JSON.stringify(c))
            }
            // Restarted, it still goes on the next tick.
            init()
            manager.show("Can't make call", true)
            manager.show("Can't make call", true)
            fakeTimer.triggered()
            compare(manager.count, 0)
            compare(shownText(), null)
        }

        function test_aTickWithNothingQueuedChangesNothing() {
            fakeTimer.triggered()
            compare(manager.count, 0)
            manager.show("Once")
            compare(fakeTimer.restarts, 1)
            compare(shownText(), "Once")
        }

        function test_realTimerIsTheDefault() {
            const own = Qt.createQmlObject("import com.desktop.common 1.0; ToastManager { duration: 10 }", parent)
            own.show("Brief")
            compare(own.count, 1)
            tryCompare(own, "count", 0, 5000)
            own.destroy()
        }
    }
}
