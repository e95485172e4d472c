import QtQuick 2.15
import QtTest 1.15
import com.desktop.common 1.0

// Where a kept window opens, for screen layouts the test display cannot
// have: it goes to the screen it overlaps most, or the first one, and moves
// only as far as it must. The minimum size is the main window's, 800x500.
TestCase {
    name: "WindowPlace"

    function rect(x, y, width, height) { return { x: x, y: y, width: width, height: height } }

    readonly property var wide: rect(0, 0, 1920, 1080)
    readonly property var toTheRight: rect(1920, 0, 1280, 1024)
    readonly property var toTheLeft: rect(-1280, 0, 1280, 1024)
    readonly property var below: rect(0, 1080, 1920, 1200)

    function test_place_data() {
        return [
            { tag: "inside its screen, left as it is",
              screens: [wide], kept: rect(100, 100, 900, 600), expected: rect(100, 100, 900, 600) },
            { tag: "saved on a larger screen, to the nearest corner",
              screens: [wide], kept: rect(2600, 1500, 900, 600), expected: rect(1020, 480, 900, 600) },
            { tag: "partly off the top left, in by what is off",
              screens: [wide], kept: rect(-50, -30, 900, 600), expected: rect(0, 0, 900, 600) },
            { tag: "larger than the screen, fills it",
              screens: [wide], kept: rect(-3000, -200, 2500, 1600), expected: rect(0, 0, 1920, 1080) },
            { tag: "wholly on the second screen, left as it is",
              screens: [wide, toTheRight], kept: rect(2000, 100, 900, 600), expected: rect(2000, 100, 900, 600) },
            { tag: "straddling, onto the screen it overlaps most",
              screens: [wide, toTheRight], kept: rect(1700, 100, 900, 600), expected: rect(1920, 100, 900, 600) },
            { tag: "straddling, the other way",
              screens: [wide, toTheRight], kept: rect(1300, 100, 900, 600), expected: rect(1020, 100, 900, 600) },
            { tag: "on a screen left of the first",
              screens: [wide, toTheLeft], kept: rect(-1500, 200, 900, 600), expected: rect(-1280, 200, 900, 600) },
            { tag: "its left screen gone, onto the first",
              screens: [wide], kept: rect(-1500, 200, 900, 600), expected: rect(0, 200, 900, 600) },
            { tag: "on no screen, onto the first even where it is not at 0,0",
              screens: [toTheRight, wide], kept: rect(5000, 3000, 800, 600), expected: rect(2400, 424, 800, 600) },
            { tag: "straddling screens one above the other",
              screens: [wide, below], kept: rect(100, 1000, 900, 600), expected: rect(100, 1080, 900, 600) },
            { tag: "a screen smaller than the minimum, the minimum at its origin",
              screens: [rect(0, 0, 600, 400)], kept: rect(50, 50, 900, 600), expected: rect(0, 0, 800, 500) },
            { tag: "too tall only, keeps its x",
              screens: [wide], kept: rect(300, 200, 900, 1400), expected: rect(300, 0, 900, 1080) },
        ]
    }

    function test_place(data) {
        const placed = WindowPlace.onScreen(data.screens, data.kept, 800, 500)
        compare([placed.x, placed.y, placed.width, placed.height],
                [data.expected.x, data.expected.y, data.expected.width, data.expected.height])
    }

    function test_noScreensLeavesTheWindow() {
        const kept = rect(-40, 20, 900, 600)
        const placed = WindowPlace.onScreen([], kept, 800, 500)
        compare([placed.x, placed.y, placed.width, placed.height], [-40, 20, 900, 600])
    }
}
