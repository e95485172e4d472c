.pragma library

// Calling codes of the countries the picker offers (ISO 3166 code, code);
// the names are translated where the picker shows them.
const codes = [
    ["AR", "54"], ["AT", "43"], ["AU", "61"], ["BE", "32"], ["BR", "55"], ["BY", "375"],
    ["CA", "1"], ["CH", "41"], ["CN", "86"], ["CZ", "420"], ["DE", "49"], ["DK", "45"],
    ["ES", "34"], ["FI", "358"], ["FR", "33"], ["GB", "44"], ["GR", "30"], ["IE", "353"],
    ["IN", "91"], ["IT", "39"], ["JP", "81"], ["KZ", "7"], ["MX", "52"], ["NL", "31"],
    ["NO", "47"], ["PL", "48"], ["PT", "351"], ["RU", "7"], ["SE", "46"], ["TR", "90"],
    ["UA", "380"], ["US", "1"]
]
