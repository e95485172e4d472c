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
    // handlers then go through Connections on `object`): its types are then
    // compiled when it is first opened, not with the view.
    property url source
    property var properties: ({})
    // The item the object is made under.
    property QtObject parentItem: null
    property QtObject object: null

    function get() {
        const fromFile = String(source) !== ""
        if (!object && !component && fromFile)
            component = Qt.createComponent(source)
        if (!object && component) {
            object = fromFile ? component.createObject(parentItem, properties) : component.createObject(parentItem)
            if (!object)
                console.error("Could not make", component.errorString())
        }
        return object
    }
}
