import QtQml 2.15

// An object made the first time it is asked for: the main view's dialogs,
// which most sessions open seldom or never, then cost its first frame
// nothing. The object lives as long as the holder.
QtObject {
    id: holder
    // What to make; made in the context where it is declared, so its ids
    // and handlers reach the view as before.
    default property Component component: null
    // The item the object is made under.
    property QtObject parentItem: null
    property QtObject object: null

    function get() {
        if (!object && component) {
            object = component.createObject(parentItem)
            if (!object)
                console.error("Could not make", component.errorString())
        }
        return object
    }
}
