// Signing script of the Baidu Translate web service.
//
// The service accepts a translation request only with the sign of its query
// text, computed with the page's key "gtk" ("m.s", two decimal numbers). The
// program puts the scraped gtk in place of every window[l] below, as a
// string literal, and then calls e(text); nothing here needs a browser.
//
// The sign is the 32-bit hash of the Google token with m and s as the key:
// Jenkins' one-at-a-time over the UTF-8 bytes of a sample of the text,
// started at m, finished with s, reduced to six digits n; the sign is
// "n.(n XOR m)".

var l = "g" + "t" + "k";

// The word is kept as an unsigned 32-bit number; ">>> 0" reduces each step
// modulo 2^32, which is what the bit operators do to their operands anyway.
function mixWord(word, program) {
    for (var i = 0; i + 2 < program.length; i += 3) {
        var countChar = program.charAt(i + 2);
        var count = countChar >= "a" ? countChar.charCodeAt(0) - 87 : Number(countChar);
        var shifted = program.charAt(i + 1) === "+" ? word >>> count : word << count;
        word = program.charAt(i) === "+" ? (word + shifted) >>> 0 : (word ^ shifted) >>> 0;
    }
    return word;
}

// UTF-8 bytes of a UTF-16 text; an unpaired surrogate gives three bytes.
function utf8Bytes(text) {
    var bytes = [];
    for (var i = 0; i < text.length; i++) {
        var unit = text.charCodeAt(i);
        if (unit < 0x80) {
            bytes.push(unit);
        } else if (unit < 0x800) {
            bytes.push(0xC0 | (unit >> 6), 0x80 | (unit & 0x3F));
        } else if ((unit & 0xFC00) === 0xD800 && i + 1 < text.length &&
                   (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00) {
            var code = 0x10000 + ((unit & 0x3FF) << 10) + (text.charCodeAt(++i) & 0x3FF);
            bytes.push(0xF0 | (code >> 18), 0x80 | ((code >> 12) & 0x3F),
                       0x80 | ((code >> 6) & 0x3F), 0x80 | (code & 0x3F));
        } else {
            bytes.push(0xE0 | (unit >> 12), 0x80 | ((unit >> 6) & 0x3F), 0x80 | (unit & 0x3F));
        }
    }
    return bytes;
}

// Only a sample of a long text is signed: a text of more than 30 characters
// stands for its first 10, the 10 from floor(length / 2) - 5 and its last 10.
// The service counts UTF-16 units for a text without surrogate pairs and
// code points for one with them: a pair is one character, every other unit
// (an unpaired surrogate included) is one. Without pairs the two readings
// are the same rule.
var surrogatePairs = /[\uD800-\uDBFF][\uDC00-\uDFFF]/g;

function pairStartsAt(text, i) {
    return (text.charCodeAt(i) & 0xFC00) === 0xD800 && (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00;
}

// The offset `characters` characters after offset `from`.
function offsetAfter(text, from, characters) {
    var i = from;
    for (var c = 0; c < characters; c++) {
        i += pairStartsAt(text, i) ? 2 : 1;
    }
    return i;
}

// The offset at which the last `characters` characters before offset `to`
// begin. A pair is a high surrogate right before a low one, so walking back
// finds the same characters as walking forward.
function offsetBefore(text, to, characters) {
    var i = to;
    for (var c = 0; c < characters; c++) {
        i -= i >= 2 && pairStartsAt(text, i - 2) ? 2 : 1;
    }
    return i;
}

function sample(text) {
    var pairs = text.match(surrogatePairs);
    var count = text.length - (pairs === null ? 0 : pairs.length);
    if (count <= 30) {
        return text;
    }
    var middle = Math.floor(count / 2) - 5;
    if (pairs === null) {
        return text.substring(0, 10) + text.substring(middle, middle + 10) + text.substring(text.length - 10);
    }
    var middleStart = offsetAfter(text, 0, middle);
    return text.substring(0, offsetAfter(text, 0, 10)) +
           text.substring(middleStart, offsetAfter(text, middleStart, 10)) +
           text.substring(offsetBefore(text, text.length, 10));
}

// A part of the key: its decimal digits taken modulo 2^32, or 0 when it is
// not a run of digits (so a malformed key signs with 0, never with NaN).
function keyPart(text) {
    if (typeof text !== "string" || !/^[0-9]+$/.test(text)) {
        return 0;
    }
    var value = 0;
    for (var i = 0; i < text.length; i++) {
        value = (value * 10 + (text.charCodeAt(i) - 48)) % 4294967296;
    }
    return value;
}

function e(r) {
    var parts = String(window[l]).split(".");
    var m = keyPart(parts[0]);
    var s = keyPart(parts[1]);

    var word = m;
    var bytes = utf8Bytes(sample(String(r)));
    for (var i = 0; i < bytes.length; i++) {
        word = mixWord((word + bytes[i]) >>> 0, "+-a^+6");
    }
    word = mixWord(word, "+-3^+b+-f");
    word = (word ^ s) >>> 0;
    var n = word % 1000000;
    return n.toString() + "." + ((n ^ m) >>> 0).toString();
}
