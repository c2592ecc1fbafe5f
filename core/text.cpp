// Word and column helpers.
#include "core/text.h"

#include "platform/dosnames.h"

// Cuts, pads and searches text by column and by word; positions or counts out of range give an
// empty string or 0, not an error. The functions share no state and return new values. Some build
// on others: txt_word is txt_subword for a single word, txt_wordpos trims its phrase with
// txt_strip, and ext_listed walks a list with txt_words and txt_word.
std::string txt_substr(const std::string& text, int start, int length, char fill) {
    int len = int(text.size());
    // A length of -1 asks for the rest of the text, so a start past the end then gives nothing;
    // with a positive length it gives fill characters.
    if (start < 1 || length < -1 || length == 0 || (length == -1 && start > len)) return std::string();
    if (length >= TXT_MAX + 1) length = TXT_MAX;
    if (length == -1) return text.substr(size_t(start - 1), TXT_MAX);
    if (start > len) return std::string(size_t(length), fill);
    std::string out = text.substr(size_t(start - 1), size_t(length));
    // out is never longer than length, so the subtraction cannot wrap: "AB" from 2 for 4 with '.'
    // gives "B...".
    out.append(size_t(length) - out.size(), fill);
    return out;
}

std::string txt_left(const std::string& text, int n, char fill) {
    if (n < 1) return std::string();
    if (n >= TXT_MAX + 1) n = TXT_MAX;
    if (size_t(n) <= text.size()) return text.substr(0, size_t(n));
    return text + std::string(size_t(n) - text.size(), fill);
}

std::string txt_right(const std::string& text, int n, char fill) {
    if (n < 1) return std::string();
    if (n >= TXT_MAX + 1) n = TXT_MAX;
    if (size_t(n) <= text.size()) return text.substr(text.size() - size_t(n));
    // The fill goes in front and keeps the text flush right: "7" to width 3 with '0' gives "007".
    return std::string(size_t(n) - text.size(), fill) + text;
}

std::string txt_strip(const std::string& text, char option, char ch) {
    bool lead = option == 'B' || option == 'L' || option == 'l';
    bool trail = option == 'B' || option == 'T' || option == 't';
    size_t b = 0, e = text.size();
    if (trail)
        while (e > b && text[e - 1] == ch) --e;
    if (lead)
        while (b < e && text[b] == ch) ++b;
    return text.substr(b, e - b);
}

std::string txt_subword(const std::string& text, int n, int count) {
    if (text.empty() || n < 1 || count < 1) return std::string();
    size_t i = 0, len = text.size();
    int word = 0;
    size_t begin = std::string::npos;
    while (i < len) {
        while (i < len && text[i] == ' ') ++i;
        if (i >= len) break;
        ++word;
        if (word == n) begin = i;
        while (i < len && text[i] != ' ') ++i;
        if (word == n + count - 1) return text.substr(begin, std::min(i - begin, size_t(TXT_MAX + 1)));
    }
    if (begin == std::string::npos) return std::string();
    // The text ran out before the last word asked for, so blanks at its end stay: from word 2 of
    // "a b  ", count 5 gives "b  " but count 1 gives "b".
    return text.substr(begin, std::min(len - begin, size_t(TXT_MAX + 1)));
}

std::string txt_word(const std::string& text, int n) { return txt_subword(text, n, 1); }

int txt_words(const std::string& text) {
    int n = 0;
    bool prev_sep = true;
    for (char c : text) {
        bool sep = c == ' ' || c == '\t';
        if (!sep && prev_sep) ++n;
        prev_sep = sep;
    }
    return n;
}

int txt_wordpos(const std::string& phrase_in, const std::string& text) {
    size_t p0 = phrase_in.find_first_not_of(' ');
    if (p0 == std::string::npos) return 0;
    std::string phrase = phrase_in.substr(p0);
    if (phrase.size() < 2) return 0;
    phrase = txt_strip(phrase, 'T', ' ');
    size_t tl = text.size(), pl = phrase.size();
    for (size_t s = 0; s < tl; ++s) {
        if (text[s] == ' ' || (s > 0 && text[s - 1] != ' ')) continue;  // not a word start
        if (text[s] != phrase[0]) continue;
        size_t i = s, k = 0;
        bool ok = true;
        while (k < pl && ok) {
            if (phrase[k] == ' ') {
                // A run of blanks in the phrase matches a run of any length in the text: "a b" is
                // found in "a   b".
                if (i >= tl || text[i] != ' ') ok = false;
                while (k < pl && phrase[k] == ' ') ++k;
                while (i < tl && text[i] == ' ') ++i;
            } else {
                if (i >= tl || text[i] != phrase[k]) ok = false;
                ++i;
                ++k;
            }
        }
        // The match must also end where a word ends: "ab" in "abc ab" fails at 1 and gives 5.
        if (ok && k == pl && (i == tl || text[i] == ' ')) return int(s) + 1;
    }
    return 0;
}

std::string txt_upper(std::string text) {
    for (auto& c : text)
        c = ascii_upper(c);
    return text;
}

bool ext_listed(const std::string& name, const std::optional<std::string>& list) {
    size_t dot = name.rfind('.');
    // An empty extension has to stop here, since find reports an empty string as present in any
    // text.
    if (!list || dot == std::string::npos || dot + 1 == name.size()) return false;
    std::string ext = name.substr(dot + 1);
    // Part of a word is enough here, and case counts: "IP" is found in "ZIP ARJ", "zip" is not.
    if (!dos_is_long_name(name)) return list->find(ext) != std::string::npos;
    ext = txt_upper(ext);
    for (int i = 1, n = txt_words(*list); i <= n; ++i)
        if (txt_upper(txt_word(*list, i)) == ext) return true;
    return false;
}
