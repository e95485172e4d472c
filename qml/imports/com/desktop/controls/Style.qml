pragma Singleton
import QtQuick 2.15
import com.desktop.project 1.0
import com.desktop.target 1.0

// The one place of the look: every colour role is one palette key of
// design.json (the table below), every size sits on the 4-px grid.
QtObject {
    id: style

    // Colour role → palette key. A theme is edited in design.json only.
    readonly property var paletteKeys: ({
        windowBackground: "4",
        panelBackground: "9",
        surface: "4",
        textPrimary: "6",
        textSecondary: "3",
        textDisabled: "16",
        textOnAccent: "15",
        textTitle: "24",
        link: "12",
        accent: "1",
        accentPressed: "2",
        accentText: "23",
        hover: "9",
        selection: "8",
        tonal: "8",
        separator: "9",
        border: "16",
        focusRing: "12",
        error: "13",
        errorPressed: "20",
        success: "14",
        successPressed: "21",
        bubbleOwn: "8",
        bubbleOther: "9",
        inverseSurface: "24",
        inverseText: "4",
        inverseAccent: "22",
        shadow: "shadow",
        scrim: "5"
    })
    function role(name) { return ColorScheme.color(paletteKeys[name]) }

    readonly property color windowBackground: role("windowBackground")
    readonly property color panelBackground: role("panelBackground")
    readonly property color surface: role("surface")
    readonly property color textPrimary: role("textPrimary")
    // The palette's greys serve as text and icons: secondary text and the
    // grey icons take key 3 as it stands (4.5:1 on every background), disabled
    // text the border grey moved to 3:1 on the panels (disabled controls are
    // exempt from the text minimum).
    readonly property color textSecondary: role("textSecondary")
    readonly property color textDisabled: Qt.tint(role("textDisabled"), ColorScheme.dark ? Qt.rgba(1, 1, 1, 0.28)
                                                                                        : Qt.rgba(0, 0, 0, 0.12))
    readonly property color textOnAccent: role("textOnAccent")
    readonly property color textTitle: role("textTitle")
    readonly property color link: role("link")
    readonly property color accent: role("accent")
    readonly property color accentPressed: role("accentPressed")
    readonly property color accentText: role("accentText")
    readonly property color hover: role("hover")
    readonly property color selection: role("selection")
    readonly property color separator: role("separator")
    readonly property color border: role("border")
    readonly property color focusRing: role("focusRing")
    readonly property color error: role("error")
    readonly property color errorPressed: role("errorPressed")
    readonly property color success: role("success")
    readonly property color successPressed: role("successPressed")
    // The palette's green is a fill colour: as text on the light theme's white
    // it is barely readable, so text takes it darkened there.
    readonly property color successText: ColorScheme.dark ? success : Qt.darker(success, 2.0)
    readonly property color bubbleOwn: role("bubbleOwn")
    readonly property color bubbleOther: role("bubbleOther")
    readonly property color tonal: role("tonal")
    readonly property color inverseSurface: role("inverseSurface")
    readonly property color inverseText: role("inverseText")
    // Actions on the inverse surface (a toast's).
    readonly property color inverseAccent: role("inverseAccent")
    readonly property color shadow: role("shadow")
    // The initials on the placeholder colours, which are all light.
    readonly property color textOnAvatar: ColorScheme.color("18")
    readonly property color scrim: Qt.rgba(0, 0, 0, ColorScheme.dark ? 0.6 : 0.4)
    // The placeholder colours of avatars without a picture ("other-1" to
    // "other-8"); avatarColor picks one by index without copying the list.
    readonly property var avatarColors: ColorScheme.avatarKeys.map(function (k) { return ColorScheme.color(k) })
    function avatarColor(index) {
        return ColorScheme.color("other-" + (Math.abs(index) % 8 + 1))
    }
    // The placeholder colour of a display name, so that a person has the same
    // one in every list, header and window. A range one above the colour count
    // gives the indexes 1 … 8; an empty name (index 0) takes the first colour.
    function avatarColorOfName(name) {
        const index = AppUtils.getRandomIndex(name || "", ColorScheme.avatarKeys.length + 1)
        return ColorScheme.color(ColorScheme.avatarKeys[Math.max(index, 1) - 1])
    }
    // A wash over a control while the pointer is on it or it is pressed.
    readonly property color hoverOverlay: ColorScheme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    readonly property color pressedOverlay: ColorScheme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)

    // Fonts: design.json's family and sizes (pixels).
    readonly property string fontFamily: "Lato"
    function designSize(weight, size, fallback) {
        const sizes = Design.fontSize
        const value = sizes && sizes[weight] ? Number(sizes[weight][size]) : NaN
        return isNaN(value) ? fallback : value
    }
    readonly property int fontSizeExtraLarge: designSize("normal", "extra-large", 24)
    readonly property int fontSizeLarge: designSize("normal", "large", 20)
    readonly property int fontSizeMedium: designSize("normal", "medium", 16)
    readonly property int fontSizeSmall: designSize("normal", "small", 14)
    readonly property int fontSizeExtraSmall: designSize("normal", "extra-small", 12)
    // The user's message font size (the "fontSize" setting: 14, 16 or 20);
    // the application binds it to its settings.
    property int messageFontSize: 16

    readonly property font headlineFont: Qt.font({ family: fontFamily, pixelSize: fontSizeExtraLarge, weight: Font.Bold })
    readonly property font titleFont: Qt.font({ family: fontFamily, pixelSize: fontSizeLarge, weight: Font.Bold })
    readonly property font subtitleFont: Qt.font({ family: fontFamily, pixelSize: fontSizeMedium, weight: Font.Medium })
    readonly property font bodyFont: Qt.font({ family: fontFamily, pixelSize: fontSizeSmall, weight: Font.Normal })
    readonly property font bodyMediumFont: Qt.font({ family: fontFamily, pixelSize: fontSizeSmall, weight: Font.Medium })
    readonly property font buttonFont: Qt.font({ family: fontFamily, pixelSize: fontSizeSmall, weight: Font.Bold })
    readonly property font captionFont: Qt.font({ family: fontFamily, pixelSize: fontSizeExtraSmall, weight: Font.Normal })
    readonly property font messageFont: Qt.font({ family: fontFamily, pixelSize: messageFontSize, weight: Font.Normal })

    // The 4-px grid.
    readonly property int grid: 4
    readonly property int spacingSmall: 4
    readonly property int spacing: 8
    readonly property int spacingLarge: 12
    readonly property int marginSmall: 8
    readonly property int margin: 16
    readonly property int marginLarge: 24

    readonly property int radiusSmall: 4
    readonly property int radius: 8
    readonly property int radiusLarge: 12
    readonly property int separatorWidth: 1
    readonly property int borderWidth: 1
    readonly property int focusRingWidth: 2

    readonly property int controlHeight: 36
    readonly property int controlHeightSmall: 28
    readonly property int inputHeight: 40
    readonly property int indicatorSize: 20
    readonly property int iconSize: 20
    readonly property int iconSizeSmall: 16
    readonly property int headerHeight: 56
    readonly property int delegateHeight: 64
    readonly property int delegateHeightSmall: 48
    readonly property int avatarSizeSmall: 32
    readonly property int avatarSize: 40
    readonly property int avatarSizeLarge: 96
    readonly property int scrollBarWidth: 8
    readonly property int dialogWidth: 400
    readonly property int popupWidth: 320
    readonly property int toastDuration: 4000

    // Margins that follow the main window: the window binds its size here.
    property int windowWidth: 1000
    property int windowHeight: 750
    readonly property bool compact: windowWidth < 1000 || windowHeight < 700
    readonly property int adaptiveMargin: compact ? margin : marginLarge
    readonly property int adaptiveSpacing: compact ? spacing : spacingLarge
    readonly property int adaptiveDialogWidth: Math.min(dialogWidth, windowWidth - 2 * adaptiveMargin)

    readonly property int animationDuration: 120
}
