.pragma library

// Where a window kept from an earlier run opens: on the screen it overlaps
// most (the first screen when it overlaps none, e.g. its screen is gone),
// shrunk to that screen but never below its minimum size, and moved only as
// far as it takes to come inside. Screens and window are {x, y, width,
// height} in the virtual desktop's coordinates.
function onScreen(screens, window, minimumWidth, minimumHeight) {
    if (!screens || screens.length === 0)
        return window
    let chosen = screens[0]
    let overlap = 0
    for (let i = 0; i < screens.length; ++i) {
        const s = screens[i]
        const across = Math.min(window.x + window.width, s.x + s.width) - Math.max(window.x, s.x)
        const down = Math.min(window.y + window.height, s.y + s.height) - Math.max(window.y, s.y)
        if (across > 0 && down > 0 && across * down > overlap) {
            chosen = s
            overlap = across * down
        }
    }
    if (chosen.width <= 0 || chosen.height <= 0)
        return window
    const width = Math.max(minimumWidth, Math.min(window.width, chosen.width))
    const height = Math.max(minimumHeight, Math.min(window.height, chosen.height))
    return {
        x: Math.max(chosen.x, Math.min(window.x, chosen.x + chosen.width - width)),
        y: Math.max(chosen.y, Math.min(window.y, chosen.y + chosen.height - height)),
        width: width,
        height: height
    }
}
