.pragma library

// The letters of an avatar without a picture: the first grapheme of each
// word of the name, upper-cased, until maxCount characters are collected
// (no limit when maxCount is 0), counted in UTF-16 units as the
// application's strings count them. Combining marks stay with their letter.
const combining = /[\u0300-\u036f\u1ab0-\u1aff\u1dc0-\u1dff\u20d0-\u20ff\ufe20-\ufe2f\u200d\ufe0f]/

function firstGrapheme(word) {
    // A surrogate pair is one character; combining marks follow it.
    let end = 1
    const first = word.charCodeAt(0)
    if (first >= 0xd800 && first <= 0xdbff && word.length > 1)
        end = 2
    while (end < word.length && combining.test(word.charAt(end)))
        ++end
    return word.substring(0, end)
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
