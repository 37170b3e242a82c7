// The template markup: template properties in one leading comment and
// parameters as anchors, both with percent-encoded key=value attributes.
// Works on bytes; all markup is ASCII, so any ASCII-compatible code page works.
#pragma once

#include <QByteArray>

#include <string>
#include <utility>
#include <vector>

class HtmlParser {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    HtmlParser();
    explicit HtmlParser(const std::string& html);
    explicit HtmlParser(const QByteArray& html);
    // A literal would be ambiguous between the two above.
    template <size_t N>
    explicit HtmlParser(const char (&html)[N]) : HtmlParser(std::string(html))
    {
    }

    void setHtml(const std::string& html);
    void setHtml(const QByteArray& html);
    template <size_t N>
    void setHtml(const char (&html)[N])
    {
        setHtml(std::string(html));
    }

    // ---- template properties
    bool isExistTemplateProperty(const std::string& name) const;
    // False when the property is absent.
    bool templatePropertyValue(const std::string& name, bool& value) const;
    bool templatePropertyValue(const std::string& name, std::string& value) const;
    // A flag property is kept only while true.
    void setTemplateProperty(const std::string& name, bool value);
    void setTemplateProperty(const std::string& name, const std::string& value);
    void setTemplateProperty(const std::string& name, const QByteArray& value);
    // A literal is a text, never the bool overload.
    template <size_t N>
    void setTemplateProperty(const std::string& name, const char (&value)[N])
    {
        setTemplateProperty(name, std::string(value));
    }
    void removeTemplateProperty(const std::string& name);
    // Names of the properties present, in stored order.
    std::vector<std::string> templateProperties() const;

    // The html; with true the properties comment (as changed) leads it.
    std::string readyHtml(bool withProperties) const;
    // The html without the properties comment and without markup: what a reader sees.
    std::string plainText() const;

    // ---- parameters, in document order
    int countParameters() const;
    // The parameter's "name" attribute.
    std::string propertyNameValue(int i) const;
    // Any attribute of a parameter; empty when absent.
    std::string parameterAttribute(int i, const std::string& key) const;
    bool hasParameterAttribute(int i, const std::string& key) const;
    Attributes parameterAttributes(int i) const;
    // The shown text of the anchor (entities decoded, tags dropped).
    std::string displayText(int i) const;
    // Sets an attribute of a parameter (e.g. "data"); an empty key is refused.
    void setParameterAttribute(int i, const std::string& key, const std::string& value);
    // Replaces the shown text (escaped as needed).
    void setDisplayText(int i, const std::string& text);
    // The href of parameter i, as a link label emits it.
    std::string parameterLink(int i) const;

    // ---- building blocks
    // One parameter anchor with the attributes in the given order and the shown text.
    static std::string createParameter(const Attributes& attributes, const std::string& text);
    // Values of a list parameter's "list" attribute.
    static std::string createListProperty(const std::vector<std::string>& values);
    static std::vector<std::string> listPropertyValues(const std::string& list);
    // Characters a command may not contain, separated by single blanks.
    static std::string invalidChars(bool asText);
    // The "data" attribute of a parameter link (its href); empty when none.
    static std::string dataFromProperties(const std::string& link);
    static Attributes attributesFromLink(const std::string& link);

    static std::string percentEncode(const std::string& value);
    static std::string percentDecode(const std::string& value);

    // ---- the properties comment as a whole (the template editor keeps it aside)
    // Bytes of html taken by its leading properties comment, blanks before it
    // included; 0 when it has none.
    static size_t propertiesLength(const std::string& html);
    static size_t propertiesLength(const QByteArray& html);

private:
    struct Param {
        size_t begin = 0;      // '<' of the anchor
        size_t hrefBegin = 0;  // first byte of the attribute string
        size_t hrefEnd = 0;
        size_t textBegin = 0;  // after the opening tag's '>'
        size_t textEnd = 0;    // '<' of "</a>"
        size_t end = 0;        // after "</a>"
        Attributes attributes;
    };
    void parse();
    // Replaces body_[from, to) and moves the offsets of parameters from firstShifted on.
    void replaceInBody(size_t from, size_t to, const std::string& with, size_t firstShifted);

    std::string body_;  // the html without the properties comment
    Attributes props_;
    std::vector<Param> params_;
};
