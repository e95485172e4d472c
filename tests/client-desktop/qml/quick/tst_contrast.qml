import QtQuick 2.15
import QtTest 1.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

// Each theme's text colours against the backgrounds they are shown on:
// secondary text at least 4.5:1, disabled text at least 3:1.
Item {
    TestCase {
        name: "Contrast"

        property string themeBefore: ""
        function initTestCase() { themeBefore = Design.theme }
        function cleanupTestCase() { Design.theme = themeBefore }
        function useTheme(theme) {
            Design.theme = theme
            compare(ColorScheme.dark, theme === "dark")
        }
        readonly property var themes: ["light", "dark"]

        function luminance(c) {
            function channel(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
            return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
        }
        function ratio(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        function test_textOnItsBackgrounds_data() {
            const cases = [
                { tag: "secondary on the window", text: "textSecondary", background: "windowBackground", least: 4.5 },
                { tag: "secondary on a panel", text: "textSecondary", background: "panelBackground", least: 4.5 },
                { tag: "secondary on the selection", text: "textSecondary", background: "selection", least: 4.5 },
                { tag: "secondary on an own bubble", text: "textSecondary", background: "bubbleOwn", least: 4.5 },
                { tag: "secondary on another's bubble", text: "textSecondary", background: "bubbleOther", least: 4.5 },
                { tag: "disabled on the window", text: "textDisabled", background: "windowBackground", least: 3 },
                { tag: "disabled on a panel", text: "textDisabled", background: "panelBackground", least: 3 }
            ]
            const rows = []
            themes.forEach(function (theme) {
                cases.forEach(function (c) {
                    rows.push({ tag: theme + ": " + c.tag, theme: theme, text: c.text,
                                background: c.background, least: c.least })
                })
            })
            return rows
        }
        function test_textOnItsBackgrounds(data) {
            useTheme(data.theme)
            const r = ratio(Style[data.text], Style[data.background])
            verify(r >= data.least, data.tag + ": " + r.toFixed(2))
        }

        // Disabled text stays dimmer than secondary text, and that than the
        // primary text.
        function test_theGreysKeepTheirOrder_data() {
            return themes.map(function (theme) { return { tag: theme, theme: theme } })
        }
        function test_theGreysKeepTheirOrder(data) {
            useTheme(data.theme)
            const window = Style.windowBackground
            verify(ratio(Style.textDisabled, window) < ratio(Style.textSecondary, window))
            verify(ratio(Style.textSecondary, window) < ratio(Style.textPrimary, window))
        }
    }
}
