import QtQml 2.15

// An object made the first time it is asked for: the main view's dialogs,
// which most sessions open seldom or never, then cost its first frame
// nothing. The object lives as long as the holder.
QtObject {
    id: holder
    // What to make; made in the context where it is declared, so its ids
    // and handlers reach the view as before.
    default property Component component: null
    // Or the file to make it from, with its first properties (the view's
    // handlers then go through Connections on `object`): its types are not
    // compiled with the view but on the engine's loader thread once the view
    // is made, ready before it is first asked for (asked sooner, it waits
    // for the rest of that compile).
    property url source: ""
    property var properties: ({})
    property Component prepared: null
    // The item the object is made under.
    property QtObject parentItem: null
    property QtObject object: null

    Component.onCompleted: {
        if (component === null && String(source) !== "")
            Qt.callLater(holder.prepare)
    }

    function prepare() {
        if (prepared === null && object === null)
            prepared = Qt.createComponent(source, Component.Asynchronous)
    }

    function get() {
        if (!object) {
            let from = component
            if (!from && String(source) !== "") {
                if (prepared === null || prepared.status !== Component.Ready)
                    prepared = Qt.createComponent(source)
                from = prepared
            }
            if (from) {
                object = component ? from.createObject(parentItem) : from.createObject(parentItem, properties)
                if (!object)
                    console.error("Could not make", from.errorString())
            }
        }
        return object
    }
}
