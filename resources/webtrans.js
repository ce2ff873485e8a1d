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

// The steps of the hash, as the service writes them, are programs of
// triplets: "+-a^+6" after each byte ("+-a": add the word shifted left by
// 10; "^+6": xor the word shifted right by 6) and "+-3^+b+-f" at the end.
// The word is kept as an unsigned 32-bit number; ">>> 0" reduces each step
// modulo 2^32, which is what the bit operators do to their operands anyway.
function mixByte(word) {
    word = (word + (word << 10)) >>> 0;
    return (word ^ (word >>> 6)) >>> 0;
}

function finish(word) {
    word = (word + (word << 3)) >>> 0;
    word = (word ^ (word >>> 11)) >>> 0;
    return (word + (word << 15)) >>> 0;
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

function pairsIn(text) {
    var pairs = text.match(surrogatePairs);
    return pairs === null ? 0 : pairs.length;
}

// The UTF-16 offset at which character number index begins: index units
// plus one for every pair before it. The pairs are counted by the regular
// expression engine, over ever longer beginnings until the count settles.
function offsetOfCharacter(text, index) {
    var offset = index, pairs = 0;
    for (;;) {
        var before = pairsIn(text.substring(0, offset));
        if (before === pairs) {
            break;
        }
        pairs = before;
        offset = index + pairs;
    }
    // An offset inside a pair counted its high half as a character of its own.
    return offset > 0 && pairStartsAt(text, offset - 1) ? offset + 1 : offset;
}

// The offset at which the last `characters` characters begin. A pair is a
// high surrogate right before a low one, so walking back from the end finds
// the same characters as counting from the start.
function offsetOfLast(text, characters) {
    var i = text.length;
    for (var c = 0; c < characters; c++) {
        i -= i >= 2 && pairStartsAt(text, i - 2) ? 2 : 1;
    }
    return i;
}

function sample(text) {
    var count = text.length - pairsIn(text);
    if (count <= 30) {
        return text;
    }
    var middle = Math.floor(count / 2) - 5;
    if (count === text.length) {
        return text.substring(0, 10) + text.substring(middle, middle + 10) + text.substring(text.length - 10);
    }
    return text.substring(0, offsetOfCharacter(text, 10)) +
           text.substring(offsetOfCharacter(text, middle), offsetOfCharacter(text, middle + 10)) +
           text.substring(offsetOfLast(text, 10));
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
        word = mixByte((word + bytes[i]) >>> 0);
    }
    word = finish(word);
    word = (word ^ s) >>> 0;
    var n = word % 1000000;
    return n.toString() + "." + ((n ^ m) >>> 0).toString();
}
