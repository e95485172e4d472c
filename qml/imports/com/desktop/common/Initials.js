.pragma library

// The letters of an avatar without a picture: the first grapheme of each
// word of the name, upper-cased, until maxCount characters are collected
// (no limit when maxCount is 0). Combining marks stay with their letter.
const combining = /[\u0300-\u036f\u1ab0-\u1aff\u1dc0-\u1dff\u20d0-\u20ff\ufe20-\ufe2f\u200d\ufe0f]/

function firstGrapheme(word) {
    const chars = Array.from(word)
    let result = chars[0]
    for (let i = 1; i < chars.length && combining.test(chars[i]); ++i)
        result += chars[i]
    return result
}

function getInitialLetters(displayName, maxCount) {
    if (maxCount === undefined)
        maxCount = 2
    const name = String(displayName === undefined || displayName === null ? "" : displayName).trim()
    if (name === "")
        return ""
    let result = ""
    const words = name.split(" ")
    for (let i = 0; i < words.length; ++i) {
        if (words[i] === "")
            continue
        result += firstGrapheme(words[i]).toUpperCase()
        if (maxCount > 0 && result.length >= maxCount)
            break
    }
    return result
}
