pragma Singleton
import QtQuick 2.15
import com.desktop.project 1.0

// The themed images. Each name resolves to an "icon:" URL: the resource
// is recoloured for the current theme when the engine loads it, and the
// theme in the query keeps the image cache from serving the old colours.
QtObject {
    id: theme

    // Slot overrides for one image: the colour slot 3 (the grey of the
    // stored SVGs) takes another palette key. onDark and onLight are for the
    // surfaces that look the same in both themes (the viewer, the call, a
    // scrim over a picture, a white or green fill): white, and the near-black.
    readonly property var tint: ({
        normal: "",
        accent: "3=1",
        link: "3=12",
        accentText: "3=23",
        onAccent: "3=15",
        onDark: ColorScheme.dark ? "3=6" : "3=15",
        onLight: "3=18",
        error: "3=13",
        success: "3=14",
        primary: "3=6",
        disabled: "3=16"
    })

    // The URL of a resource file (a "qrc:" URL or a path below it) for the
    // current theme; tintName is one of the keys of tint.
    function themedUrl(resourceUrl, tintName) {
        let url = String(resourceUrl)
        if (!url.startsWith("qrc:"))
            return url
        url = "icon:///" + url.substring(4).replace(/^\/+/, "")
        url += "?theme=" + Design.theme
        const override = tintName ? tint[tintName] : ""
        if (override)
            url += "&" + override
        return url
    }

    // A themed image of this module by name ("send_20").
    function icon(name, tintName) {
        return themedUrl(Qt.resolvedUrl("images/" + name + ".svg"), tintName)
    }

    // Every image name the components use, so that a missing resource is
    // found by a test instead of by a user.
    readonly property var imageNames: [
        "send_20", "attach_20", "search_20", "search_16", "close_20", "close_16",
        "clear_16", "back_20", "next_16", "more_20", "menu_20", "settings_20",
        "contacts_20", "group_20", "chats_20", "call_20", "mic_20", "add_20", "edit_20",
        "delete_20", "copy_20", "mute_16", "pin_16", "show_20", "hide_20",
        "folder_20", "file_20", "download_20", "user_20", "lock_20", "logout_20",
        "notifications_20", "play_16", "pause_16", "sent_16", "read_16",
        "pending_16", "failed_16", "zoom_in_20", "zoom_out_20", "zoom_fit_20",
        "forward_20", "save_20", "play_20", "pause_20", "volume_20",
        "previous_20", "next_20"
    ]

    readonly property url appIcon: Qt.resolvedUrl("images/app_icon.svg")
}
