pragma Singleton
import QtQuick 2.15
import com.desktop.project 1.0

// The palette of the current theme, straight from design.json through Design:
// a theme switch re-evaluates every binding that reads it, without a reload.
QtObject {
    readonly property string theme: Design.theme
    readonly property var palette: {
        const all = Design.color
        return (all && all[theme]) ? all[theme] : ({})
    }
    readonly property bool dark: theme === "dark"

    // A palette key ("1" … "25", "shadow", "other-1" … "other-8") as a colour;
    // a key the palette lacks is transparent, so a fault shows as a hole, not
    // as a wrong colour.
    function color(key) {
        const value = palette[key]
        return value ? value : "transparent"
    }

    readonly property var avatarKeys: ["other-1", "other-2", "other-3", "other-4",
                                       "other-5", "other-6", "other-7", "other-8"]
}
