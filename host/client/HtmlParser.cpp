/*
 * Splits a template's html into a leading properties comment and a body, finds the parameter
 * anchors in the body and edits both. setHtml takes the properties off, and parse then records for
 * each parameter its decoded attributes and byte offsets into body_ for href and shown text. The
 * setters for parameters rewrite a range of body_ through replaceInBody, which moves the offsets
 * of the parameters behind it, so body_ and params_ have to change together. readyHtml joins
 * properties and body again. The static helpers hold the encodings that keep names and values free
 * of the characters the markup relies on.
 */
#include "HtmlParser.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

// Everything here works on bytes. Markup is ASCII; bytes >= 0x80 are text in whatever
// code page the html has, and are never touched.

namespace {

const char kParamScheme[] = "orv-param:";
// sizeof counts the closing zero, hence the minus one: 10 bytes for the scheme, 14 for the opening
// of the properties comment.
const size_t kParamSchemeLen = sizeof kParamScheme - 1;
const char kPropsOpen[] = "<!--orv-props:";
const size_t kPropsOpenLen = sizeof kPropsOpen - 1;
const char kPropsClose[] = "-->";

// Own tests instead of those of the C library, which depend on the locale. The unsigned argument
// keeps bytes from 0x80 up positive, so they match none of the ranges.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

int hexValue(unsigned char c)
{
    if (isDigit(c))
        return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool startsWith(const std::string& s, size_t pos, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return pos <= s.size() && s.size() - pos >= n && s.compare(pos, n, prefix) == 0;
}

// Case-insensitive; prefix is lower case.
bool startsWithCI(const std::string& s, size_t pos, size_t end, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (pos > end || end - pos < n)
        return false;
    for (size_t k = 0; k < n; ++k)
        if (lower(static_cast<unsigned char>(s[pos + k])) != static_cast<unsigned char>(prefix[k]))
            return false;
    return true;
}

// "<a" followed by a blank, "/" or ">".
bool isAnchorOpen(const std::string& s, size_t pos)
{
    if (!startsWithCI(s, pos, s.size(), "<a") || pos + 2 >= s.size())
        return false;
    // Without this look at the next byte, longer tag names that begin with an a, such as abbr,
    // would pass as anchors.
    const unsigned char c = static_cast<unsigned char>(s[pos + 2]);
    return isSpace(c) || c == '>' || c == '/';
}

// "</a", blanks, ">"; on success end is after the '>'.
bool isAnchorClose(const std::string& s, size_t pos, size_t& end)
{
    if (!startsWithCI(s, pos, s.size(), "</a"))
        return false;
    size_t k = pos + 3;
    while (k < s.size() && isSpace(static_cast<unsigned char>(s[k])))
        ++k;
    if (k >= s.size() || s[k] != '>')
        return false;
    end = k + 1;
    return true;
}

// The value range of the href attribute inside an opening tag's attribute area
// [from, to). False when there is none or its quoting is broken.
bool findHref(const std::string& s, size_t from, size_t to, size_t& valueBegin, size_t& valueEnd)
{
    // Steps over the attributes in order, whatever their names, because a search for the text href
    // could hit inside another attribute's value. Each round takes a name, then an optional value
    // in double, single or no quotes; an unquoted value runs to the next blank. An href without a
    // value gives an empty range.
    size_t k = from;
    while (k < to) {
        while (k < to && (isSpace(static_cast<unsigned char>(s[k])) || s[k] == '/'))
            ++k;
        const size_t nameBegin = k;
        while (k < to && !isSpace(static_cast<unsigned char>(s[k])) && s[k] != '=' && s[k] != '/')
            ++k;
        const size_t nameEnd = k;
        if (nameBegin == nameEnd) {
            if (k < to && s[k] == '=')
                ++k;  // a stray '='
            continue;
        }
        while (k < to && isSpace(static_cast<unsigned char>(s[k])))
            ++k;
        size_t vb = k, ve = k;
        if (k < to && s[k] == '=') {
            ++k;
            while (k < to && isSpace(static_cast<unsigned char>(s[k])))
                ++k;
            if (k < to && (s[k] == '"' || s[k] == '\'')) {
                const char quote = s[k];
                vb = ++k;
                while (k < to && s[k] != quote)
                    ++k;
                // Also the case of a value with a '>' in it: the caller ends the tag at the first
                // '>', so the closing quote lies outside the range.
                if (k >= to)
                    return false;  // unterminated value: the tag is broken
                ve = k++;
            } else {
                vb = k;
                while (k < to && !isSpace(static_cast<unsigned char>(s[k])))
                    ++k;
                ve = k;
            }
        }
        if (nameEnd - nameBegin == 4 && startsWithCI(s, nameBegin, nameEnd, "href")) {
            valueBegin = vb;
            valueEnd = ve;
            return true;
        }
    }
    return false;
}

// key=value pairs joined by '&'. An editor that re-escapes the href writes the
// separator as "&amp;"; a literal '&' or ';' in a key or value is always encoded,
// so "&amp;" can only be a separator.
HtmlParser::Attributes parseAttributes(const std::string& s, size_t from, size_t to)
{
    // Pairs with an empty key are dropped, and a key without '=' gets an empty value. Splitting
    // comes before decoding, so an encoded separator inside a value stays part of it: a=1%262&b
    // gives a with 1&2 and b with nothing.
    HtmlParser::Attributes out;
    size_t k = from;
    while (k < to) {
        size_t sep = k;
        while (sep < to && s[sep] != '&')
            ++sep;
        if (sep > k) {
            size_t eq = k;
            while (eq < sep && s[eq] != '=')
                ++eq;
            std::string key = HtmlParser::percentDecode(s.substr(k, eq - k));
            if (!key.empty()) {
                std::string value = eq < sep ? HtmlParser::percentDecode(s.substr(eq + 1, sep - eq - 1)) : std::string();
                out.emplace_back(std::move(key), std::move(value));
            }
        }
        // k first moves past the '&' alone, then past all five bytes when it was written as an
        // entity; otherwise the next key would begin with amp; and be lost under a wrong name.
        k = sep + 1;
        if (sep < to && startsWith(s, sep, "&amp;") && sep + 5 <= to)
            k = sep + 5;
    }
    return out;
}

std::string encodeAttributes(const HtmlParser::Attributes& attributes)
{
    // Keys and values are both encoded, so the '&' and '=' added here are the only ones in the
    // result, and parseAttributes splits it at the same places.
    std::string out;
    for (const auto& a : attributes) {
        if (!out.empty())
            out += '&';
        out += HtmlParser::percentEncode(a.first);
        out += '=';
        out += HtmlParser::percentEncode(a.second);
    }
    return out;
}

// Shown text as html. '[' and ']' are written as entities so the markup never holds
// them, and a leading ',' or '.' too, so none follows the opening tag's '>'.
std::string escapeText(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '[': out += "&#91;"; break;
        case ']': out += "&#93;"; break;
        case '\r':
            out += ' ';
            if (k + 1 < text.size() && text[k + 1] == '\n')
                ++k;  // CR LF is one line break, one blank
            break;
        case '\n': out += ' '; break;
        case ',': out += k == 0 ? "&#44;" : ","; break;
        case '.': out += k == 0 ? "&#46;" : "."; break;
        default: out += c;
        }
    }
    return out;
}

// Decodes the entity at s[pos] == '&' into out and returns the position after it; an
// unknown or broken entity yields the '&' alone. Numeric entities are decoded only
// for ASCII (and 160 as a blank): the parser does not know the html's code page, so
// a higher one is kept as written rather than turned into bytes of a wrong one.
size_t decodeEntity(const std::string& s, size_t pos, size_t end, std::string& out)
{
    size_t k = pos + 1;
    // Looking ahead is bounded, so a lone '&' in a long text costs little. The ';' may be at most
    // 11 bytes after the '&', which leaves room for a name of 10 characters.
    const size_t limit = std::min(end, pos + 12);
    while (k < limit && (isAlpha(static_cast<unsigned char>(s[k])) || isDigit(static_cast<unsigned char>(s[k])) || s[k] == '#'))
        ++k;
    if (k >= limit || s[k] != ';' || k == pos + 1) {
        out += '&';
        return pos + 1;
    }
    const std::string name = s.substr(pos + 1, k - pos - 1);
    const size_t after = k + 1;
    if (name[0] == '#') {
        unsigned long code = 0;
        bool ok = name.size() > 1;
        const bool hex = ok && (name[1] == 'x' || name[1] == 'X');
        const size_t first = hex ? 2 : 1;
        ok = ok && name.size() > first;
        for (size_t j = first; ok && j < name.size(); ++j) {
            const int d = hex ? hexValue(static_cast<unsigned char>(name[j])) : (isDigit(static_cast<unsigned char>(name[j])) ? name[j] - '0' : -1);
            if (d < 0 || code > 0x10FFFF)
                ok = false;
            else
                code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        }
        if (ok && ((code >= 32 && code < 127) || code == 9 || code == 10 || code == 13)) {
            out += static_cast<char>(code);
            return after;
        }
        if (ok && code == 160) {
            out += ' ';
            return after;
        }
        // A numeric entity that is malformed or out of range is copied whole, with its '&' and
        // ';', unlike an unknown name, for which only the '&' is taken and the rest is read as
        // plain text.
        out.append(s, pos, after - pos);
        return after;
    }
    static const struct {
        const char* name;
        char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}};
    for (const auto& e : kNamed) {
        if (name == e.name) {
            out += e.c;
            return after;
        }
    }
    out += '&';
    return pos + 1;
}

// The tag name at s[pos] == '<' (lower case, without '/'), and whether it closes.
std::string tagName(const std::string& s, size_t pos, size_t end, bool& closing)
{
    size_t k = pos + 1;
    closing = k < end && s[k] == '/';
    if (closing)
        ++k;
    std::string name;
    // The cap of 16 keeps the copy short; the names compared with the result are all shorter, so a
    // cut name cannot match one.
    while (k < end && (isAlpha(static_cast<unsigned char>(s[k])) || isDigit(static_cast<unsigned char>(s[k]))) && name.size() < 16)
        name += static_cast<char>(lower(static_cast<unsigned char>(s[k++])));
    return name;
}

bool isBlockTag(const std::string& name)
{
    static const char* const kBlocks[] = {"p", "div", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6", "table", "ul", "ol"};
    for (const char* b : kBlocks)
        if (name == b)
            return true;
    return false;
}

// Text of s[from, to) without markup. Exact: tags dropped, entities decoded, nothing
// else changed. Rendered: also whitespace collapsed as html shows it, line breaks
// from <br> and block ends, and style/script/title contents dropped. A blank
// written as an entity is text and never collapses; an empty paragraph is an
// empty line.
// An unterminated tag or comment hides the rest, as in a browser.
std::string extractText(const std::string& s, size_t from, size_t to, bool rendered)
{
    std::string out;
    out.reserve(to - from);
    // out[0, kept) is text; after it come only collapsible blanks and line ends.
    size_t kept = 0;
    size_t paragraphAt = std::string::npos;  // where the open <p> began
    // A collapsible blank is dropped at the start, after a line end and after another collapsible
    // one. A blank that came from an entity lies within kept, so a further blank is still added
    // after it.
    auto blank = [&] {
        if (!out.empty() && out.back() != '\n' && !(out.size() > kept && out.back() == ' '))
            out += ' ';
    };
    // Blanks before a line end are taken back, but not below kept. With always set, a second line
    // end in a row is added, as two br tags need; block ends pass false and so do not stack up.
    auto lineBreak = [&](bool always) {
        while (out.size() > kept && out.back() == ' ')
            out.pop_back();
        if (!out.empty() && (always || out.back() != '\n'))
            out += '\n';
    };
    size_t k = from;
    while (k < to) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        if (c == '<' && k + 1 < to) {
            const unsigned char n = static_cast<unsigned char>(s[k + 1]);
            if (startsWith(s, k, "<!--")) {
                const size_t e = s.find(kPropsClose, k + 4);
                if (e == std::string::npos || e + 3 > to)
                    break;
                k = e + 3;
                continue;
            }
            if (isAlpha(n) || n == '/' || n == '!' || n == '?') {
                size_t e = k + 1;
                while (e < to && s[e] != '>')
                    ++e;
                if (e >= to)
                    break;
                if (rendered) {
                    bool closing = false;
                    const std::string name = tagName(s, k, e, closing);
                    if (name == "br") {
                        lineBreak(true);
                    } else if (closing && name == "p" && paragraphAt == out.size()) {
                        // Paragraphs a, empty and b give a, line end, line end, b. The first close
                        // adds one line end; the second finds paragraphAt equal to the length, 2,
                        // so nothing was written since the paragraph opened, and the empty line is
                        // added.
                        lineBreak(false);
                        kept = out.size();
                        out += '\n';
                        paragraphAt = std::string::npos;
                    } else if (closing && isBlockTag(name)) {
                        lineBreak(false);
                        paragraphAt = std::string::npos;
                    } else if (!closing && name == "p") {
                        paragraphAt = out.size();
                    } else if (!closing && (name == "style" || name == "script" || name == "title")) {
                        // skip to the closing tag
                        size_t q = e + 1;
                        const std::string closeTag = "</" + name;
                        // The contents are passed over without reading their markup, since a
                        // script may hold '<' and '>' of its own.
                        while (q < to && !(s[q] == '<' && startsWithCI(s, q, to, closeTag.c_str())))
                            ++q;
                        if (q >= to)
                            break;
                        e = q;
                        while (e < to && s[e] != '>')
                            ++e;
                        if (e >= to)
                            break;
                    }
                }
                k = e + 1;
                continue;
            }
        }
        if (c == '&') {
            k = decodeEntity(s, k, to, out);
            // Whatever the entity gave is text, a blank too, so collapsing and the final trim
            // leave it alone.
            kept = out.size();
            continue;
        }
        if (rendered && isSpace(c)) {
            blank();
            ++k;
            continue;
        }
        out += static_cast<char>(c);
        kept = out.size();
        ++k;
    }
    if (rendered) {
        while (out.size() > kept && (out.back() == ' ' || out.back() == '\n'))
            out.pop_back();
    }
    return out;
}

std::string toStd(const QByteArray& b) { return std::string(b.constData(), static_cast<size_t>(b.size())); }

}  // namespace

HtmlParser::HtmlParser() = default;

HtmlParser::HtmlParser(const std::string& html) { setHtml(html); }

HtmlParser::HtmlParser(const QByteArray& html) { setHtml(toStd(html)); }

void HtmlParser::setHtml(const QByteArray& html) { setHtml(toStd(html)); }

void HtmlParser::setHtml(const std::string& html)
{
    // All three are cleared first, so nothing of an earlier html survives. parse runs last because
    // its offsets count from the start of body_, without the properties comment.
    props_.clear();
    params_.clear();
    body_.clear();

    // The properties comment counts only at the very start (blanks before it allowed).
    size_t k = 0;
    while (k < html.size() && isSpace(static_cast<unsigned char>(html[k])))
        ++k;
    size_t bodyBegin = 0;
    if (startsWith(html, k, kPropsOpen)) {
        const size_t attrs = k + kPropsOpenLen;
        const size_t close = html.find(kPropsClose, attrs);
        // An unclosed properties comment is not split off: it stays in the body, where parse stops
        // at it and finds no parameters.
        if (close != std::string::npos) {
            std::unordered_set<std::string> seen;
            for (auto& a : parseAttributes(html, attrs, close))
                if (seen.insert(a.first).second)  // the first one wins, as for parameters
                    props_.push_back(std::move(a));
            bodyBegin = close + 3;
        }
    }
    body_.assign(html, bodyBegin, std::string::npos);
    parse();
}

// One pass over the body; every search either moves the scan forward or ends it.
void HtmlParser::parse()
{
    // Looks at each '<' in turn. A comment is skipped whole, so anchors inside it are no
    // parameters; an anchor counts when its href begins with the scheme and its end comes before
    // another anchor opens. Other anchors are left in the body untouched.
    const std::string& s = body_;
    const size_t n = s.size();
    size_t pos = 0;
    while ((pos = s.find('<', pos)) != std::string::npos) {
        if (startsWith(s, pos, "<!--")) {
            const size_t e = s.find(kPropsClose, pos + 4);
            if (e == std::string::npos)
                break;
            pos = e + 3;
            continue;
        }
        if (!isAnchorOpen(s, pos)) {
            ++pos;
            continue;
        }
        // The first '>' ends the tag; a '<' before it means this was no tag.
        size_t tagEnd = pos + 2;
        while (tagEnd < n && s[tagEnd] != '>' && s[tagEnd] != '<')
            ++tagEnd;
        if (tagEnd >= n)
            break;
        // Resumes at that '<' and not after it, since it may open a real anchor.
        if (s[tagEnd] == '<') {
            pos = tagEnd;
            continue;
        }
        size_t hrefBegin = 0, hrefEnd = 0;
        // The length is tested before the compare, so a short href cannot match with bytes from
        // beyond its value. The scheme is matched in lower case only.
        if (!findHref(s, pos + 2, tagEnd, hrefBegin, hrefEnd) || hrefEnd - hrefBegin < kParamSchemeLen ||
            s.compare(hrefBegin, kParamSchemeLen, kParamScheme) != 0) {
            pos = tagEnd + 1;
            continue;
        }
        // The anchor's end; another anchor opening first means this one is broken.
        size_t t = tagEnd + 1;
        size_t close = std::string::npos, closeEnd = 0;
        while ((t = s.find('<', t)) != std::string::npos) {
            if (startsWith(s, t, "<!--")) {
                const size_t e = s.find(kPropsClose, t + 4);
                t = e == std::string::npos ? e : e + 3;
                if (t == std::string::npos)
                    break;
                continue;
            }
            if (isAnchorClose(s, t, closeEnd)) {
                close = t;
                break;
            }
            if (isAnchorOpen(s, t))
                break;
            ++t;
        }
        // t tells the two failures apart: at the end of the body the scan is over, while at
        // another anchor it starts again there and only the broken one is given up.
        if (close == std::string::npos) {
            if (t == std::string::npos)
                break;  // nothing after can close an anchor either
            pos = t;
            continue;
        }
        // For a tag at 0 with only an href of orv-param:name=x&data=5 in double quotes and the
        // text T, hrefBegin is 9 + 10 = 19, hrefEnd 32, textBegin 34, textEnd 35 and end 39.
        // hrefBegin skips the scheme, so edits never touch it.
        Param p;
        p.begin = pos;
        p.hrefBegin = hrefBegin + kParamSchemeLen;
        p.hrefEnd = hrefEnd;
        p.textBegin = tagEnd + 1;
        p.textEnd = close;
        p.end = closeEnd;
        p.attributes = parseAttributes(s, p.hrefBegin, p.hrefEnd);
        params_.push_back(std::move(p));
        pos = closeEnd;
    }
}

void HtmlParser::replaceInBody(size_t from, size_t to, const std::string& with, size_t firstShifted)
{
    // Only the parameters from firstShifted on are moved here. The edited one is left to the
    // caller, because just the offsets behind the replaced range may change in it. The difference
    // is signed, as the new text may be shorter.
    body_.replace(from, to - from, with);
    const long long delta = static_cast<long long>(with.size()) - static_cast<long long>(to - from);
    if (delta == 0)
        return;
    auto shift = [delta](size_t& v) { v = static_cast<size_t>(static_cast<long long>(v) + delta); };
    for (size_t j = firstShifted; j < params_.size(); ++j) {
        Param& p = params_[j];
        shift(p.begin);
        shift(p.hrefBegin);
        shift(p.hrefEnd);
        shift(p.textBegin);
        shift(p.textEnd);
        shift(p.end);
    }
}

// ---- template properties

bool HtmlParser::isExistTemplateProperty(const std::string& name) const
{
    for (const auto& p : props_)
        if (p.first == name)
            return true;
    return false;
}

bool HtmlParser::templatePropertyValue(const std::string& name, bool& value) const
{
    for (const auto& p : props_) {
        if (p.first == name) {
            // Only the exact texts 1 and true count as set. Another value gives false although the
            // property exists, which the returned true still tells.
            value = p.second == "1" || p.second == "true";
            return true;
        }
    }
    value = false;
    return false;
}

bool HtmlParser::templatePropertyValue(const std::string& name, std::string& value) const
{
    for (const auto& p : props_) {
        if (p.first == name) {
            value = p.second;
            return true;
        }
    }
    value.clear();
    return false;
}

void HtmlParser::setTemplateProperty(const std::string& name, bool value)
{
    // The explicit std::string picks the overload for text. A bare literal would convert to bool
    // rather than to a string, and this method would call itself without end.
    if (value)
        setTemplateProperty(name, std::string("1"));
    else
        removeTemplateProperty(name);
}

void HtmlParser::setTemplateProperty(const std::string& name, const std::string& value)
{
    if (name.empty())
        return;
    for (auto& p : props_) {
        if (p.first == name) {
            p.second = value;
            return;
        }
    }
    props_.emplace_back(name, value);
}

void HtmlParser::setTemplateProperty(const std::string& name, const QByteArray& value)
{
    setTemplateProperty(name, toStd(value));
}

void HtmlParser::removeTemplateProperty(const std::string& name)
{
    for (auto it = props_.begin(); it != props_.end();) {
        if (it->first == name)
            it = props_.erase(it);
        else
            ++it;
    }
}

std::vector<std::string> HtmlParser::templateProperties() const
{
    std::vector<std::string> names;
    names.reserve(props_.size());
    for (const auto& p : props_)
        names.push_back(p.first);
    return names;
}

std::string HtmlParser::readyHtml(bool withProperties) const
{
    // With no properties left the comment is not written at all, so removing the last one gives
    // the bare body. Since '>' is always encoded in names and values, the comment cannot end
    // early.
    if (!withProperties || props_.empty())
        return body_;
    return kPropsOpen + encodeAttributes(props_) + kPropsClose + body_;
}

std::string HtmlParser::plainText() const { return extractText(body_, 0, body_.size(), true); }

// ---- parameters

int HtmlParser::countParameters() const { return static_cast<int>(params_.size()); }

std::string HtmlParser::propertyNameValue(int i) const { return parameterAttribute(i, "name"); }

std::string HtmlParser::parameterAttribute(int i, const std::string& key) const
{
    // An index out of range and a missing key both give an empty string; hasParameterAttribute
    // tells a missing key from an empty value. With a key given twice the first one counts.
    if (i < 0 || i >= countParameters())
        return std::string();
    for (const auto& a : params_[static_cast<size_t>(i)].attributes)
        if (a.first == key)
            return a.second;
    return std::string();
}

bool HtmlParser::hasParameterAttribute(int i, const std::string& key) const
{
    if (i < 0 || i >= countParameters())
        return false;
    for (const auto& a : params_[static_cast<size_t>(i)].attributes)
        if (a.first == key)
            return true;
    return false;
}

HtmlParser::Attributes HtmlParser::parameterAttributes(int i) const
{
    if (i < 0 || i >= countParameters())
        return Attributes();
    return params_[static_cast<size_t>(i)].attributes;
}

std::string HtmlParser::displayText(int i) const
{
    if (i < 0 || i >= countParameters())
        return std::string();
    const Param& p = params_[static_cast<size_t>(i)];
    // The unrendered form, so blanks stay as they are and a text set by setDisplayText comes back,
    // apart from its line breaks, which became blanks.
    return extractText(body_, p.textBegin, p.textEnd, false);
}

void HtmlParser::setParameterAttribute(int i, const std::string& key, const std::string& value)
{
    if (key.empty() || i < 0 || i >= countParameters())
        return;
    const size_t idx = static_cast<size_t>(i);
    Param& p = params_[idx];
    bool found = false;
    for (auto it = p.attributes.begin(); it != p.attributes.end();) {
        if (it->first != key) {
            ++it;
        } else if (!found) {
            it->second = value;
            found = true;
            ++it;
        } else {
            it = p.attributes.erase(it);  // a duplicate would shadow nothing but confuse readers
        }
    }
    if (!found)
        p.attributes.emplace_back(key, value);
    // The whole href after the scheme is written anew, so separators that stood as entities become
    // plain '&'. p stays valid across the call, as replaceInBody changes offsets in params_ but
    // not its length.
    const std::string encoded = encodeAttributes(p.attributes);
    const size_t from = p.hrefBegin, to = p.hrefEnd;
    const long long delta = static_cast<long long>(encoded.size()) - static_cast<long long>(to - from);
    replaceInBody(from, to, encoded, idx + 1);
    auto shift = [delta](size_t& v) { v = static_cast<size_t>(static_cast<long long>(v) + delta); };
    // begin and hrefBegin lie before the change and stay. Setting data to 12 in name=x&data=5
    // makes 14 bytes of 13: hrefEnd moves from 32 to 33, and the three offsets after it by one
    // too.
    shift(p.hrefEnd);
    shift(p.textBegin);
    shift(p.textEnd);
    shift(p.end);
}

void HtmlParser::setDisplayText(int i, const std::string& text)
{
    if (i < 0 || i >= countParameters())
        return;
    const size_t idx = static_cast<size_t>(i);
    Param& p = params_[idx];
    // Escaped first, so the text cannot bring in a tag and break the anchor whose offsets are
    // kept.
    const std::string escaped = escapeText(text);
    const size_t from = p.textBegin, to = p.textEnd;
    const long long delta = static_cast<long long>(escaped.size()) - static_cast<long long>(to - from);
    replaceInBody(from, to, escaped, idx + 1);
    p.textEnd = static_cast<size_t>(static_cast<long long>(p.textEnd) + delta);
    p.end = static_cast<size_t>(static_cast<long long>(p.end) + delta);
}

std::string HtmlParser::parameterLink(int i) const
{
    if (i < 0 || i >= countParameters())
        return std::string();
    const Param& p = params_[static_cast<size_t>(i)];
    // As a label hands it over: the href with the separator's entity resolved.
    std::string link = kParamScheme;
    for (size_t k = p.hrefBegin; k < p.hrefEnd; ++k) {
        link += body_[k];
        if (body_[k] == '&' && startsWith(body_, k, "&amp;") && k + 5 <= p.hrefEnd)
            k += 4;
    }
    return link;
}

// ---- building blocks

std::string HtmlParser::createParameter(const Attributes& attributes, const std::string& text)
{
    // Written in the form parse accepts: the encoding leaves no quote in the href, and the escaped
    // text no '<'.
    return std::string("<a href=\"") + kParamScheme + encodeAttributes(attributes) + "\">" + escapeText(text) + "</a>";
}

std::string HtmlParser::createListProperty(const std::vector<std::string>& values)
{
    // One empty value would be written as nothing, the form of no values: a
    // lone '%' (never made by the encoding) stands for it.
    if (values.size() == 1 && values[0].empty())
        return "%";
    // Commas inside a value are encoded, so only those added here separate: the values a,b and c
    // give a%2Cb,c. Put into a parameter attribute the list is encoded once more, and
    // parameterAttribute returns it with that outer layer already removed.
    std::string out;
    for (size_t k = 0; k < values.size(); ++k) {
        if (k)
            out += ',';
        out += percentEncode(values[k]);
    }
    return out;
}

std::vector<std::string> HtmlParser::listPropertyValues(const std::string& list)
{
    std::vector<std::string> values;
    // Three cases in order: an empty list is no values, a lone '%' is one empty value, and
    // otherwise every comma separates, so a,,b gives three values with an empty one in the middle.
    if (list.empty())
        return values;
    if (list == "%")
        return {std::string()};
    size_t k = 0;
    for (;;) {
        const size_t comma = list.find(',', k);
        values.push_back(percentDecode(list.substr(k, comma == std::string::npos ? std::string::npos : comma - k)));
        if (comma == std::string::npos)
            break;
        k = comma + 1;
    }
    return values;
}

std::string HtmlParser::invalidChars(bool asText)
{
    // Characters that would break the markup, a menu text or a command line. The list
    // is the same either way; the blank between them is not one of them.
    (void)asText;
    return "< > & \" ' [ ] \\ | ;";
}

std::string HtmlParser::dataFromProperties(const std::string& link)
{
    for (const auto& a : attributesFromLink(link))
        if (a.first == "data")
            return a.second;
    return std::string();
}

HtmlParser::Attributes HtmlParser::attributesFromLink(const std::string& link)
{
    // The scheme is optional, so a bare list of pairs is read the same way.
    const size_t from = startsWith(link, 0, kParamScheme) ? kParamSchemeLen : 0;
    return parseAttributes(link, from, link.size());
}

std::string HtmlParser::percentEncode(const std::string& value)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass unchanged, as their code page is not known here. Other ASCII is
        // encoded, '%' itself included, which is what makes decoding exact: 50% off becomes
        // 50%25%20off.
        if (isAlpha(c) || isDigit(c) || c == '-' || c == '_' || c == '~' || c >= 0x80) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string HtmlParser::percentDecode(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t k = 0; k < value.size(); ++k) {
        // Both digits have to be there: a '%' too near the end, or not followed by two hex digits,
        // is kept as a plain character. %2C gives 2 * 16 + 12 = 44, the comma.
        if (value[k] == '%' && k + 2 < value.size()) {
            const int hi = hexValue(static_cast<unsigned char>(value[k + 1]));
            const int lo = hexValue(static_cast<unsigned char>(value[k + 2]));
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                k += 2;
                continue;
            }
        }
        out += value[k];
    }
    return out;
}

// ---- the properties comment as a whole

size_t HtmlParser::propertiesLength(const std::string& html)
{
    // The same rule as setHtml: only at the very start, blanks before it allowed.
    size_t k = 0;
    while (k < html.size() && isSpace(static_cast<unsigned char>(html[k])))
        ++k;
    if (!startsWith(html, k, kPropsOpen))
        return 0;
    const size_t close = html.find(kPropsClose, k + kPropsOpenLen);
    // The count includes the blanks before the comment, so it is also where the body begins in
    // setHtml; an unclosed comment counts as none there too.
    return close == std::string::npos ? 0 : close + 3;
}

size_t HtmlParser::propertiesLength(const QByteArray& html) { return propertiesLength(toStd(html)); }
