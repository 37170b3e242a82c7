// Template markup: properties comment, parameter anchors, encodings, robustness.
#include <HtmlParser.h>

#include <QRandomGenerator>
#include <QTextCodec>
#include <QtTest>

#include <cctype>
#include <cstring>

namespace {

// Carries the length over, so zero bytes and bytes above 0x7F survive the trip; QCOMPARE then gets
// QByteArray on both sides and can print the bytes that differ.
QByteArray b(const std::string& s) { return QByteArray(s.data(), int(s.size())); }
std::string s(const QByteArray& a) { return std::string(a.constData(), size_t(a.size())); }

QList<QByteArray> list(const std::vector<std::string>& v)
{
    QList<QByteArray> out;
    for (const auto& x : v)
        out << b(x);
    return out;
}

// Joins each pair as name=value without escaping, in the parser's order, so a comparison also
// catches attributes that were reordered, repeated or dropped.
QList<QByteArray> flat(const HtmlParser::Attributes& attrs)
{
    QList<QByteArray> out;
    for (const auto& a : attrs)
        out << b(a.first) + '=' + b(a.second);
    return out;
}

// 27 bytes: 13 Cyrillic letters of two bytes each and one blank. Tests that cut it with left()
// rely on this, since an odd cut within a word would split a letter.
const QByteArray kUtf8Mark = QByteArray("\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB0\xD1\x8F \xD0\xBE\xD1\x82\xD0\xBC\xD0\xB5\xD1\x82\xD0\xBA\xD0\xB0");  // "Первая отметка"

// Gives the same text with one byte per letter, which is not valid UTF-8. Tests pass both forms to
// show that the parser hands bytes on without assuming a code page.
QByteArray cp1251(const QByteArray& utf8) { return QTextCodec::codecForName("Windows-1251")->fromUnicode(QString::fromUtf8(utf8)); }

// Everything a caller may ask, on any index; must simply not crash.
void touchAll(const HtmlParser& p)
{
    // Runs from one below the first index to one past the last, so both out of range sides are
    // tried. With no parameters the loop still asks for -1 and 0.
    for (int i = -1; i <= p.countParameters(); ++i) {
        p.propertyNameValue(i);
        p.parameterAttributes(i);
        p.displayText(i);
        p.parameterLink(i);
        p.hasParameterAttribute(i, "data");
    }
    p.plainText();
    p.readyHtml(true);
    p.templateProperties();
}

}  // namespace

// Qt Test runs the private slots in the order of declaration. A slot whose name ends in _data
// fills a table first, and its partner then runs once per row, reading the columns with QFETCH.
class TestHtmlParser : public QObject {
    Q_OBJECT

private slots:
    void propertiesRoundTrip();
    void propertiesReplaceAndRemove();
    void severalParameters();
    void createParameterRoundTrip_data();
    void createParameterRoundTrip();
    void editParameters();
    void links();
    void listProperty();
    void percentCoding_data();
    void percentCoding();
    void invalidChars();
    void malformed_data();
    void malformed();
    void truncatedAndRandomBytes();
    void largeHtml();
};

// Sets properties on a body that has none, writes the html and parses it again. Reading must give
// back the same names, order and bytes, and the body must come out unchanged with the comment
// stripped.
void TestHtmlParser::propertiesRoundTrip()
{
    const QByteArray mark1251 = cp1251(kUtf8Mark);
    // 13 letters and a blank make 14 bytes, and a first byte of 0x80 or more shows that the codec
    // really converted the text instead of putting question marks.
    QVERIFY(mark1251.size() == 14 && uchar(mark1251[0]) >= 0x80);
    const std::string body = "<p>Text &amp; more</p>";

    HtmlParser p(body);
    QVERIFY(p.templateProperties().empty());
    QCOMPARE(b(p.readyHtml(true)), b(body));  // no properties, no comment

    p.setTemplateProperty("open_wshift", true);
    // A false flag is not stored at all: time_exec is absent from the list of names read back
    // below.
    p.setTemplateProperty("time_exec", false);
    p.setTemplateProperty("first_mark", s(kUtf8Mark));
    p.setTemplateProperty("second_mark", mark1251);
    // The value holds the separators & and =, the escape sign % and the end of an html comment.
    // Written raw, the --> would close the properties comment early and spill the rest into the
    // body.
    p.setTemplateProperty("command", "run a&b=c%d;\"x\"-->");  // a literal: a text, not a flag

    const std::string html = p.readyHtml(true);
    QVERIFY(b(html).startsWith("<!--orv-props:"));
    QCOMPARE(b(p.readyHtml(false)), b(body));
    // Twelve bytes are the six letters of the first word in UTF-8, stopping before the blank,
    // which may be written encoded. The Windows-1251 form of the same word takes six bytes.
    QVERIFY(b(html).contains(kUtf8Mark.left(12)));  // high bytes stay readable
    QVERIFY(b(html).contains(mark1251.left(6)));

    // Leading blanks before the comment are allowed when reading.
    for (const std::string& text : {html, "  \r\n\t" + html}) {
        const HtmlParser q(text);
        QCOMPARE(list(q.templateProperties()), (QList<QByteArray>{"open_wshift", "first_mark", "second_mark", "command"}));
        QCOMPARE(b(q.readyHtml(false)), b(body));
        bool flag = false;
        QVERIFY(q.templatePropertyValue("open_wshift", flag));
        QVERIFY(flag);
        QVERIFY(!q.isExistTemplateProperty("time_exec"));
        // flag is still true from open_wshift here, so the check after this call proves that a
        // failed read resets the output instead of leaving the old value.
        QVERIFY(!q.templatePropertyValue("time_exec", flag));
        QVERIFY(!flag);
        std::string value;
        QVERIFY(q.templatePropertyValue("first_mark", value));
        QCOMPARE(b(value), kUtf8Mark);
        QVERIFY(q.templatePropertyValue("second_mark", value));
        QCOMPARE(b(value), mark1251);
        QVERIFY(q.templatePropertyValue("command", value));
        QCOMPARE(b(value), QByteArray("run a&b=c%d;\"x\"-->"));
        // A text property read as a flag: present, but not true.
        flag = true;
        QVERIFY(q.templatePropertyValue("command", flag));
        QVERIFY(!flag);
        // value still holds the command text, so finding it empty afterwards shows that a missing
        // text property clears its output as well.
        QVERIFY(!q.templatePropertyValue("missing", value));
        QVERIFY(value.empty());
        QCOMPARE(b(q.plainText()), QByteArray("Text & more"));
    }
}

// Setting a name that exists replaces the value in its old place, and a value that was not touched
// is written as it was read: close_wshift stays "true" and is not turned into 1.
void TestHtmlParser::propertiesReplaceAndRemove()
{
    HtmlParser p("<!--orv-props:open_wshift=1&first_mark=A&close_wshift=true-->body");
    bool flag = false;
    QVERIFY(p.templatePropertyValue("close_wshift", flag) && flag);  // "true" counts as set

    // A QByteArray must be taken as text. Its implicit conversion to a pointer could also end in a
    // bool, and the B in the expected html rules that out.
    p.setTemplateProperty("first_mark", QByteArray("B"));
    p.setTemplateProperty("open_wshift", true);
    QCOMPARE(list(p.templateProperties()), (QList<QByteArray>{"open_wshift", "first_mark", "close_wshift"}));
    QCOMPARE(b(p.readyHtml(true)), QByteArray("<!--orv-props:open_wshift=1&first_mark=B&close_wshift=true-->body"));

    // Setting a flag to false has the same effect as removing it, so after the next line only
    // first_mark is left.
    p.setTemplateProperty("open_wshift", false);
    p.removeTemplateProperty("close_wshift");
    QCOMPARE(b(HtmlParser(p.readyHtml(true)).readyHtml(true)), QByteArray("<!--orv-props:first_mark=B-->body"));
    p.removeTemplateProperty("first_mark");
    // With the last property gone the whole comment disappears, not just its contents.
    QCOMPARE(b(p.readyHtml(true)), QByteArray("body"));
}

// Of the five anchors in this html three are parameters: the plain web link and the anchor inside
// a comment must neither be counted nor shift the indexes of those after them.
void TestHtmlParser::severalParameters()
{
    const std::string html =
        "<!--orv-props:command=go-->"
        "<p>Switch <a href=\"orv-param:name=sw&idx=1&locname=%D0%A2%D0%9F-1\">QF&amp;1 &lt;on&gt;</a>"
        " at <a href=\"http://example.org/\">site</a>"
        "<!-- <a href=\"orv-param:name=hidden\">no</a> -->"
        " by <a title=\"x\" href=\"orv-param:name=worker&amp;param_key=K%2F7\"><b>Ivanov</b>&nbsp;&#73;&#x2E;&quot;&#39;</a>"
        " <a href=\"orv-param:name=time&format=hh%3Amm\"></a>.</p>";
    const HtmlParser p(html);
    QCOMPARE(p.countParameters(), 3);
    QCOMPARE(b(p.propertyNameValue(0)), QByteArray("sw"));
    QCOMPARE(b(p.propertyNameValue(1)), QByteArray("worker"));
    QCOMPARE(b(p.propertyNameValue(2)), QByteArray("time"));
    // Percent codes are decoded byte by byte: %D0%A2%D0%9F-1 becomes two Cyrillic letters followed
    // by -1.
    QCOMPARE(flat(p.parameterAttributes(0)), (QList<QByteArray>{"name=sw", "idx=1", "locname=\xD0\xA2\xD0\x9F-1"}));
    QCOMPARE(b(p.parameterAttribute(1, "param_key")), QByteArray("K/7"));  // "&amp;" separator from an editor
    QCOMPARE(b(p.parameterAttribute(2, "format")), QByteArray("hh:mm"));
    QVERIFY(p.hasParameterAttribute(0, "idx"));
    // An absent attribute reads as an empty string, as one with an empty value does, so only
    // hasParameterAttribute can tell the two apart.
    QVERIFY(!p.hasParameterAttribute(0, "data"));
    QCOMPARE(b(p.parameterAttribute(0, "data")), QByteArray());

    QCOMPARE(b(p.displayText(0)), QByteArray("QF&1 <on>"));
    // Inner tags are dropped and entities resolved: &nbsp; gives a blank, &#73; an I, &#x2E; a
    // dot, then come the two quotes.
    QCOMPARE(b(p.displayText(1)), QByteArray("Ivanov I.\"'"));
    QCOMPARE(b(p.displayText(2)), QByteArray());
    // The last parameter has no text, so only the blank before it and the dot after it remain. The
    // link that is no parameter still gives its text, the commented one does not.
    QCOMPARE(b(p.plainText()), QByteArray("Switch QF&1 <on> at site by Ivanov I.\"' ."));

    // Entities outside ASCII are kept as written: the code page is unknown here.
    QCOMPARE(b(HtmlParser("<a href=\"orv-param:name=x\">&#1055;&#x416;&unknown;&#65&</a>").displayText(0)),
             QByteArray("&#1055;&#x416;&unknown;&#65&"));
    // What a reader sees: blocks and <br> are lines, source white space collapses, styles are no text.
    QCOMPARE(b(HtmlParser("<html><head><style>p { x: y; }</style></head><body>\n<p>one\n  two</p>\n<p>three<br>four</p></body></html>")
                   .plainText()),
             QByteArray("one two\nthree\nfour"));
    // Blanks written as entities are text, and an empty paragraph is an empty line.
    QCOMPARE(b(HtmlParser("<p></p><p>&nbsp;a &nbsp;</p><p></p><p>&#9;b</p><p></p>").plainText()),
             QByteArray("\n a  \n\n\tb\n"));
    // A collapsible blank before an empty paragraph is no text of the line.
    QCOMPARE(b(HtmlParser("a <p></p>b").plainText()), QByteArray("a\n\nb"));
}

// Each row is a display text and what the parser should return for it. Only line breaks are
// expected to change.
void TestHtmlParser::createParameterRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");  // what displayText gives back

    QTest::newRow("markup chars") << QByteArray("a[1], b]. <c>, \"d\" & e.") << QByteArray("a[1], b]. <c>, \"d\" & e.");
    QTest::newRow("leading comma") << QByteArray(",x>,y") << QByteArray(",x>,y");
    QTest::newRow("leading dot") << QByteArray(".>.") << QByteArray(".>.");
    // The pair \r\n becomes one blank, and a lone \n or a lone \r one blank each, so the text ends
    // in a blank.
    QTest::newRow("line breaks") << QByteArray("l1\r\nl2\nl3\r") << QByteArray("l1 l2 l3 ");
    QTest::newRow("cyrillic utf8") << kUtf8Mark << kUtf8Mark;
    QTest::newRow("cyrillic 1251") << cp1251(kUtf8Mark) << cp1251(kUtf8Mark);
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

// Packs difficult characters into attributes and text, and checks that the markup avoids the
// forbidden sequences and that parsing restores the values.
void TestHtmlParser::createParameterRoundTrip()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    // The list value is encoded twice, once as a list and again as an attribute, so its commas and
    // percent signs must survive both layers. The line break in data comes back intact, unlike one
    // in the display text, and the empty value must keep its name.
    const HtmlParser::Attributes attrs = {
        {"name", "p[1]"},
        {"list", HtmlParser::createListProperty({"a,b", "50%", "x>.y"})},
        {"data", "<b>\"q\" & 'r'</b>\r\n[], .;=%zz"},
        {"locname", s(kUtf8Mark)},
        {"empty", ""},
    };
    const std::string a = HtmlParser::createParameter(attrs, s(text));
    const QByteArray markup = b(a);
    for (const char* bad : {"[", "]", "\r", "\n", ">,", ">."})
        QVERIFY2(!markup.contains(bad), bad);

    // Inside other html and next to another parameter.
    const HtmlParser p("<p>x " + a + ", " + a + ".</p>");
    QCOMPARE(p.countParameters(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(flat(p.parameterAttributes(i)), flat(attrs));
        QCOMPARE(b(p.displayText(i)), shown);
    }
}

// Edits several parameters of one parser in mixed order, with texts that grow and shrink, then
// parses the result afresh. Positions kept from before an edit would show up as wrong values in
// the later parameters.
void TestHtmlParser::editParameters()
{
    const std::string first = HtmlParser::createParameter({{"name", "a"}}, "A");
    const std::string second = HtmlParser::createParameter({{"name", "b"}, {"data", "old"}}, "B");
    const std::string third = HtmlParser::createParameter({{"name", "c"}, {"idx", "3"}}, "C & D");
    HtmlParser p("<!--orv-props:time_exec=1--><p>" + first + " - " + second + " - " + third + "</p>");
    QCOMPARE(p.countParameters(), 3);

    // The middle parameter is changed first, then the one before it, so the second edit moves
    // markup that has already been rewritten.
    p.setParameterAttribute(1, "data", "new value, longer [than] before & \"quoted\"");
    p.setParameterAttribute(0, "data", "x");
    p.setDisplayText(0, "first, shown <text>");
    p.setDisplayText(1, "");
    // An empty attribute name and indexes outside 0 to 2 are ignored: the fresh parse below finds
    // no trace of these three calls.
    p.setParameterAttribute(2, "", "refused");
    p.setParameterAttribute(7, "data", "out of range");
    p.setDisplayText(-1, "out of range");

    // Later parameters are still addressed correctly after the edits.
    QCOMPARE(b(p.displayText(2)), QByteArray("C & D"));
    QCOMPARE(b(p.parameterAttribute(2, "idx")), QByteArray("3"));
    p.setDisplayText(2, "last");

    const HtmlParser q(p.readyHtml(true));
    QVERIFY(q.isExistTemplateProperty("time_exec"));
    QCOMPARE(q.countParameters(), 3);
    // A new attribute goes to the end of the list, while an existing one, as in the next line, is
    // replaced where it stands.
    QCOMPARE(flat(q.parameterAttributes(0)), (QList<QByteArray>{"name=a", "data=x"}));
    QCOMPARE(flat(q.parameterAttributes(1)), (QList<QByteArray>{"name=b", "data=new value, longer [than] before & \"quoted\""}));
    QCOMPARE(flat(q.parameterAttributes(2)), (QList<QByteArray>{"name=c", "idx=3"}));
    QCOMPARE(b(q.displayText(0)), QByteArray("first, shown <text>"));
    QCOMPARE(b(q.displayText(1)), QByteArray());
    QCOMPARE(b(q.displayText(2)), QByteArray("last"));
    // The emptied parameter leaves two blanks side by side between the dashes, and they collapse
    // into one.
    QCOMPARE(b(q.plainText()), QByteArray("first, shown <text> - - last"));
    QCOMPARE(b(q.readyHtml(true)), b(p.readyHtml(true)));
}

// The link is what a click hands over. Its data must be recoverable from the link alone, with or
// without the scheme in front.
void TestHtmlParser::links()
{
    const std::string data = "d&a=t%a, [x]";
    const HtmlParser p(HtmlParser::createParameter({{"name", "n"}, {"data", data}}, "t") +
                       "<a href=\"orv-param:name=m&amp;data=v%26w\">u</a>");
    QCOMPARE(p.countParameters(), 2);
    const std::string link = p.parameterLink(0);
    QVERIFY(b(link).startsWith("orv-param:"));
    QCOMPARE(b(HtmlParser::dataFromProperties(link)), b(data));
    // 10 is the length of "orv-param:".
    QCOMPARE(b(HtmlParser::dataFromProperties(link.substr(10))), b(data));  // without the scheme
    QCOMPARE(flat(HtmlParser::attributesFromLink(link)), (QList<QByteArray>{"name=n", "data=" + b(data)}));
    // A label resolves the entity in the href; the link is handed over that way.
    QCOMPARE(b(p.parameterLink(1)), QByteArray("orv-param:name=m&data=v%26w"));
    // The entity in the href is resolved before the link is split, and %26 is decoded only after
    // it. Decoding first would cut the value at its own & and leave just v.
    QCOMPARE(b(HtmlParser::dataFromProperties(p.parameterLink(1))), QByteArray("v&w"));
    QCOMPARE(b(HtmlParser::dataFromProperties("orv-param:name=x")), QByteArray());
    QCOMPARE(b(HtmlParser::dataFromProperties("")), QByteArray());
}

// A list travels as one string, so commas and percent signs inside a value must be encoded: %41
// has to come back as those three characters, not as A.
void TestHtmlParser::listProperty()
{
    const std::vector<std::string> values = {"a,b", "100%", "%41", "", s(kUtf8Mark), " x&y=z "};
    const std::string encoded = HtmlParser::createListProperty(values);
    QCOMPARE(list(HtmlParser::listPropertyValues(encoded)), list(values));
    // Through a parameter's attribute and the html.
    const HtmlParser p(HtmlParser::createParameter({{"name", "l"}, {"list", encoded}}, "l"));
    // Here the string is encoded once more as an attribute value, and parameterAttribute must undo
    // exactly that one layer.
    QCOMPARE(list(HtmlParser::listPropertyValues(p.parameterAttribute(0, "list"))), list(values));
    // The empty string means no values at all, so a list of one empty value has to be encoded as
    // something that is not empty.
    QVERIFY(HtmlParser::listPropertyValues("").empty());
    QCOMPARE(list(HtmlParser::listPropertyValues("one")), (QList<QByteArray>{"one"}));
    // One empty value is not the same as none.
    for (const std::vector<std::string>& few : {std::vector<std::string>{""}, std::vector<std::string>{},
                                                 std::vector<std::string>{"", ""}})
        QCOMPARE(list(HtmlParser::listPropertyValues(HtmlParser::createListProperty(few))), list(few));
}

void TestHtmlParser::percentCoding_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("upper") << QByteArray("%4A%3d") << QByteArray("J=");
    // A percent sign without two hex digits after it stays as it is, so text that was never
    // encoded passes through decoding unharmed.
    QTest::newRow("lone %") << QByteArray("100%") << QByteArray("100%");
    QTest::newRow("short") << QByteArray("%4") << QByteArray("%4");
    QTest::newRow("not hex") << QByteArray("%zz%g1") << QByteArray("%zz%g1");
    QTest::newRow("plain") << QByteArray("a-b_c~d") << QByteArray("a-b_c~d");
    QTest::newRow("high bytes") << QByteArray("\xC0\xFF") << QByteArray("\xC0\xFF");
}

// Encoding need not restore the original spelling, so only the decoded form is compared: "100%"
// may be encoded differently, but it must decode to "100%" again.
void TestHtmlParser::percentCoding()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, decoded);
    QCOMPARE(b(HtmlParser::percentDecode(s(encoded))), decoded);
    // Encoding leaves only letters, digits, "-_~" and high bytes.
    const std::string again = HtmlParser::percentEncode(s(decoded));
    QCOMPARE(b(HtmlParser::percentDecode(again)), decoded);
    for (char c : again)
        QVERIFY(isalnum(uchar(c)) || uchar(c) >= 0x80 || strchr("-_~%", c));
    // The explicit length of 5 keeps the zero byte and the c after it; built from the bare
    // literal, the string would end at b.
    QCOMPARE(b(HtmlParser::percentEncode(std::string("a b\0c", 5))), QByteArray("a%20b%00c"));
}

// The result is a list of single characters with one blank between neighbours. A doubled, leading
// or trailing blank would yield an empty piece and fail the size check. The argument makes no
// difference to the text.
void TestHtmlParser::invalidChars()
{
    const QByteArray text = b(HtmlParser::invalidChars(true));
    QCOMPARE(b(HtmlParser::invalidChars(false)), text);
    const QList<QByteArray> chars = text.split(' ');
    for (const QByteArray& c : chars)
        QCOMPARE(c.size(), 1);
    for (const char* c : {"<", ">", "&", "\"", "[", "]"})
        QVERIFY2(chars.contains(c), c);
}

// Broken or unusual markup with the number of parameters and properties expected from it. Where
// kept is true, writing must return the input byte for byte.
void TestHtmlParser::malformed_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<int>("params");
    QTest::addColumn<int>("props");
    QTest::addColumn<bool>("kept");  // readyHtml(true) gives the input back
    QTest::newRow("empty") << QByteArray() << 0 << 0 << true;
    QTest::newRow("lone <a") << QByteArray("<a") << 0 << 0 << true;
    QTest::newRow("lone <") << QByteArray("x <") << 0 << 0 << true;
    // Without a closing tag there is no parameter, however good the href is.
    QTest::newRow("no </a>") << QByteArray("<a href=\"orv-param:name=x\">no end") << 0 << 0 << true;
    QTest::newRow("unterminated props") << QByteArray("<!--orv-props:open_wshift=1") << 0 << 0 << true;
    QTest::newRow("props not at start") << QByteArray("<p>x</p><!--orv-props:open_wshift=1-->") << 0 << 0 << true;
    // A comment without properties is recognised and then not written again, so only x comes out.
    QTest::newRow("empty props") << QByteArray("<!--orv-props:-->x") << 0 << 0 << false;
    // Empty pieces and the nameless = are skipped. What remains is %zz with the value % and a
    // without a value, hence 2, and rewriting them does not reproduce the junk.
    QTest::newRow("junk in props") << QByteArray("<!--orv-props:&&=&%zz=%&a-->") << 0 << 2 << false;
    QTest::newRow("unterminated quote") << QByteArray("<a href=\"orv-param:name=x>t</a>") << 0 << 0 << true;
    QTest::newRow("other href") << QByteArray("<a href=\"http://x/orv-param:\">t</a>") << 0 << 0 << true;
    QTest::newRow("no href") << QByteArray("<a name=\"orv-param:name=x\">t</a>") << 0 << 0 << true;
    QTest::newRow("in comment") << QByteArray("<!-- <a href=\"orv-param:name=x\">t</a> -->") << 0 << 0 << true;
    QTest::newRow("open comment") << QByteArray("<!-- <a href=\"orv-param:name=x\">t</a>") << 0 << 0 << true;
    // The first anchor is not closed before the second one opens, so only the second counts.
    QTest::newRow("broken then good") << QByteArray("<a href=\"orv-param:name=x\">a<a href=\"orv-param:name=y\">b</a>") << 1 << 0 << true;
    QTest::newRow("tag in tag") << QByteArray("<a <a href=\"orv-param:name=x\">t</a>") << 1 << 0 << true;
    // Upper case names, single quotes, a foreign attribute and a blank in the closing tag are all
    // accepted.
    QTest::newRow("loose spelling") << QByteArray("<A class=x HREF='orv-param:name=x'>t</A >") << 1 << 0 << true;
    // The scheme alone makes an anchor a parameter, even with no name in it.
    QTest::newRow("empty attrs") << QByteArray("<a href=\"orv-param:\">t</a>") << 1 << 0 << true;
    QTest::newRow("abbr is no anchor") << QByteArray("<abbr href=\"orv-param:name=x\">t</abbr>") << 0 << 0 << true;
}

void TestHtmlParser::malformed()
{
    QFETCH(QByteArray, html);
    QFETCH(int, params);
    QFETCH(int, props);
    QFETCH(bool, kept);
    HtmlParser p(html);
    QCOMPARE(p.countParameters(), params);
    QCOMPARE(int(p.templateProperties().size()), props);
    touchAll(p);
    if (kept)
        QCOMPARE(b(p.readyHtml(true)), html);  // nothing it did not understand is lost
    // In the rows without parameters index 0 is out of range and both edits must do nothing. In
    // the others they must leave the number of parameters unchanged after a fresh parse.
    p.setParameterAttribute(0, "data", "v");
    p.setDisplayText(0, "w");
    QCOMPARE(HtmlParser(p.readyHtml(true)).countParameters(), params);
}

void TestHtmlParser::truncatedAndRandomBytes()
{
    HtmlParser::Attributes attrs = {{"name", "x"}, {"data", "1"}};
    const std::string good = "<!--orv-props:open_wshift=1&command=c-->\n<p>&amp; " + HtmlParser::createParameter(attrs, "a, b") +
                             "<!-- c --><a href=\"x\">y</a>" + HtmlParser::createParameter(attrs, "&c") + " &#65;</p>";
    QCOMPARE(HtmlParser(good).countParameters(), 2);
    // Every prefix and every suffix: no crash, never more than the whole has.
    for (size_t n = 0; n <= good.size(); ++n) {
        for (const std::string& part : {good.substr(0, n), good.substr(n)}) {
            const HtmlParser p(part);
            QVERIFY(p.countParameters() <= 2);
            touchAll(p);
        }
    }
    // Random bytes, and random bytes mixed with markup pieces.
    QRandomGenerator rng(12345);
    const char* pieces[] = {"<a href=\"orv-param:", "</a>", "<!--", "-->", "<a ", ">", "&", "%", "=", "\"", "&#x", ";", "<br>"};
    for (int round = 0; round < 300; ++round) {
        std::string html;
        const int len = int(rng.bounded(400));
        for (int k = 0; k < len; ++k) {
            // Even rounds are pure random bytes. In odd rounds about one step in three adds a
            // markup piece, which gets deeper into the parser than noise alone.
            if (round % 2 && rng.bounded(3) == 0)
                html += pieces[rng.bounded(int(sizeof pieces / sizeof pieces[0]))];
            else
                html += char(rng.bounded(256));
        }
        HtmlParser p(html);
        touchAll(p);
        // Without this check the last index would be -1 for html that has no parameters.
        if (p.countParameters() > 0) {
            p.setParameterAttribute(0, "data", "z");
            p.setDisplayText(p.countParameters() - 1, "t");
            // The edited html must parse to the same number of parameters: the inserted values may
            // neither break an anchor nor complete a broken one nearby.
            QCOMPARE(HtmlParser(p.readyHtml(true)).countParameters(), p.countParameters());
        }
    }
}

// Checks that indexes stay right over thousands of parameters, including after an edit at the very
// front.
void TestHtmlParser::largeHtml()
{
    std::string html = "<!--orv-props:time_exec=1--><p>";
    for (int i = 0; i < 5000; ++i) {
        html += HtmlParser::createParameter({{"name", "p" + std::to_string(i)}, {"idx", std::to_string(i)}}, "value " + std::to_string(i));
        html += " text between &amp; ";
    }
    html += "</p>";
    QVERIFY(html.size() >= 200 * 1000);
    HtmlParser p(html);
    QCOMPARE(p.countParameters(), 5000);
    QCOMPARE(b(p.propertyNameValue(4999)), QByteArray("p4999"));
    QCOMPARE(b(p.displayText(2500)), QByteArray("value 2500"));
    // This lengthens the first anchor and so shifts the 4999 behind it; the next two checks read
    // the last one to see that it is still found.
    p.setParameterAttribute(0, "data", "filled");
    QCOMPARE(b(p.parameterAttribute(4999, "idx")), QByteArray("4999"));
    QCOMPARE(b(p.displayText(4999)), QByteArray("value 4999"));
    QCOMPARE(HtmlParser(p.readyHtml(true)).countParameters(), 5000);
    // The blank after the last &amp; is at the end of the paragraph and is not part of the text.
    QVERIFY(b(p.plainText()).endsWith("value 4999 text between &"));
}

// Runs the tests without creating an application object; nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestHtmlParser)
#include "test_htmlparser.moc"
