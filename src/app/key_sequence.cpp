#include "app/key_sequence.h"

#include <string>

#include "core/run_state.h"

namespace tavro {

namespace {

struct KeyReader {
    std::string_view text;
    size_t at;
    int lineNumber;
    std::string_view keyword;
    KeySequence key;

    bool AtEnd() const { return at >= text.size(); }
    char Peek() const { return text[at]; }
    char Take() { return text[at++]; }
    bool TakeIf(char c) {
        if (AtEnd() || Peek() != c) return false;
        ++at;
        return true;
    }

    // The message quotes the definition from the offending character on; a
    // definition that ends inside an element (a caret or a group not closed) is
    // quoted from where that element began, so the message always shows the fault.
    [[noreturn]] void Broken(size_t elementStart) const {
        std::string rest(text.substr(AtEnd() ? elementStart : at));
        if (lineNumber != 0)
            FatalError(FormatMessage("Bad key definition \"%s\" on line %d of parm file.",
                                     rest.c_str(), lineNumber));
        FatalError(FormatMessage("Bad key definition \"%s\" on command line.", rest.c_str()));
    }

    // A command-line definition can yield more bytes than a key holds: refuse it whole.
    void Add(uint32_t value) {
        if (key.count == kKeyRoom)
            FatalError(FormatMessage("Value too long for %s.", std::string(keyword).c_str()));
        key.bytes[key.count++] = static_cast<uint8_t>(value);
    }
};

bool IsDigitOf(char c, uint32_t base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

uint32_t DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'a') return static_cast<uint32_t>(c - 'a' + 10);
    return static_cast<uint32_t>(c - 'A' + 10);
}

// After the caret at start: the control character named by the next character.
void ReadCaret(KeyReader& r, size_t start) {
    if (r.AtEnd()) r.Broken(start);
    char c = r.Peek();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 0x40 || c > 0x5F) r.Broken(start);
    r.Add(static_cast<uint32_t>(c - 0x40));
    ++r.at;
}

// After the opening bracket at start: numbers in the base, separated by blanks, up to the closer.
// Only the low 8 bits of each number are kept, so the value may wrap freely.
void ReadGroup(KeyReader& r, uint32_t base, char closer, size_t start) {
    for (;;) {
        if (r.AtEnd()) r.Broken(start);
        if (r.TakeIf(closer)) return;
        if (r.TakeIf(' ')) continue;
        if (!IsDigitOf(r.Peek(), base)) r.Broken(start);
        uint32_t value = 0;
        while (!r.AtEnd() && IsDigitOf(r.Peek(), base)) value = value * base + DigitValue(r.Take());
        r.Add(value);
    }
}

}  // namespace

KeySequence ParseKeySequence(std::string_view text, int lineNumber, std::string_view keyword) {
    KeyReader r{text, 0, lineNumber, keyword, KeySequence{}};
    while (!r.AtEnd()) {
        size_t start = r.at;
        char c = r.Take();
        if (c == '^') {
            if (r.TakeIf('^')) r.Add('^');
            else ReadCaret(r, start);
        } else if (c == '<') {
            if (r.TakeIf('<')) r.Add('<');
            else ReadGroup(r, 16, '>', start);
        } else if (c == '(') {
            if (r.TakeIf('(')) r.Add('(');
            else ReadGroup(r, 10, ')', start);
        } else {
            r.Add(static_cast<uint8_t>(c));
        }
    }
    return r.key;
}

std::string KeySequenceText(const KeySequence& key) {
    std::string text;
    for (uint16_t i = 0; i < key.count; ++i) {
        uint8_t byte = key.bytes[i];
        bool last = i + 1 == key.count;
        if (byte == '^' || byte == '<' || byte == '(') {
            text += {static_cast<char>(byte), static_cast<char>(byte)};
        } else if (byte < 0x20 && byte != 0x1E) {   // ^^ is the caret itself
            text += {'^', static_cast<char>(byte + 0x40)};
        } else if (byte < 0x20 || byte >= 0x7F || (byte == ' ' && last)) {
            text += FormatMessage("<%02X>", byte);
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

}  // namespace tavro
