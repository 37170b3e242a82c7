// The host's template body editor: the properties comment comes back as it
// went in, parameters are offered from the parameter tables by the filter and
// inserted as whole anchors, and edits come out in the template markup.
#include <HtmlParser.h>
#include <TemplateEditor.h>

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <random>

namespace {

// Gives the text as UTF-8 bytes, the encoding QString::fromStdString reads back when the checks
// compare what the parser returns.
std::string s(const QString& q) { return q.toUtf8().toStdString(); }

// A named table of the given fields, rows as field -> bytes in the code page.
struct Table {
    CModelTable t;
    Table(const char* name, std::initializer_list<const char*> fields, QTextCodec* codec,
          std::initializer_list<std::initializer_list<QString>> rows)
        : t(QString::fromLatin1(name), MDACreate())
    {
        // An initializer_list has no operator[], so the names are copied into a vector that the
        // row loop can index by column.
        std::vector<const char*> names(fields);
        for (const char* f : names)
            MDAFldAdd(t.array, f, 0, MDR_MEMO);
        for (const auto& r : rows) {
            MDRData* row = MDARecNew(t.array);
            int k = 0;
            for (const QString& v : r) {
                // A null QString leaves the field unset, which is how a category without a parent
                // is written below. An empty but non-null string would still be stored.
                if (!v.isNull())
                    MDRSetText(MDRFldByName(t.array, names[size_t(k)]), row, codec->fromUnicode(v));
                // The column advances for a null cell too, so later values keep their fields:
                // {"C1", QString(), "Базовые"} puts the name in the third field, not in ParentKey.
                ++k;
            }
            MDARecPost(t.array, row);
        }
    }
    // The array belongs to this object, so a Table has to outlive any editor that was handed a
    // pointer to its t.
    ~Table() { MDADestroy(t.array); }
};

// The arguments are substituted one after another with the text last, so a percent sign in the
// text is not taken for a placeholder. Nothing is escaped, so name and text must already be valid
// markup.
QString anchor(const char* name, int idx, const QString& text)
{
    return QStringLiteral("<a href=\"orv-param:name=%1&idx=%2\">%3</a>").arg(QLatin1String(name)).arg(idx).arg(text);
}

// Types any text, Cyrillic included (QTest::keyClicks knows only ASCII).
void type(QWidget* w, const QString& text)
{
    // Each event carries its character only as text, with key code 0 and no release. sendEvent
    // delivers synchronously, so the widget has handled all the characters on return. A character
    // outside the basic plane would arrive as two events, one for each surrogate.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
    }
}

// Flattens the tree into one string per top item, such as "Базовые[Дата,Оборудование(1)]". Items
// of the third level are counted in parentheses, not named, and a childless item gets no brackets.
QStringList topTexts(QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        QStringList kids;
        for (int k = 0; k < top->childCount(); ++k)
            kids << top->child(k)->text(0) + (top->child(k)->childCount() ? QString("(%1)").arg(top->child(k)->childCount()) : QString());
        out << top->text(0) + (kids.isEmpty() ? QString() : "[" + kids.join(",") + "]");
    }
    return out;
}


// A document as the editor's user makes it: paragraphs of runs, each run plain
// text with its bold, italic and underline, or a parameter piece.
struct Run {
    QString text;
    bool bold = false, italic = false, underline = false;
    // When this is set, the three style flags play no part: formatOf and canonical both look at
    // the link first.
    std::string href;  // a parameter piece when not empty
};
using Paragraph = QVector<Run>;

QTextCharFormat formatOf(const Run& r)
{
    QTextCharFormat f;
    if (!r.href.empty()) {
        f.setAnchor(true);
        f.setAnchorHref(QString::fromStdString(r.href));
        return f;
    }
    // The weight is set for plain text as well, so each run states its whole look and takes
    // nothing from the run before it.
    f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(r.italic);
    f.setFontUnderline(r.underline);
    return f;
}

// Runs of equal look merged, parameters compared by their attributes.
QStringList canonical(const QVector<Paragraph>& doc)
{
    QStringList out;
    for (const Paragraph& p : doc) {
        QStringList runs;
        QString key, text;
        // Writes out the text gathered under the current key, so it has to run before key is
        // replaced. The first run of a paragraph also triggers it, but the text is still empty
        // then and nothing is added.
        auto flush = [&] {
            if (!text.isEmpty())
                runs << key + "{" + text + "}";
            text.clear();
        };
        for (const Run& r : p) {
            QString k;
            if (!r.href.empty()) {
                // The key is built from the parsed attributes, so two links that are spelled
                // differently but parse alike compare equal.
                for (const auto& a : HtmlParser::attributesFromLink(r.href))
                    k += QString::fromStdString(a.first + "=" + a.second + ";");
                k = "param(" + k + ")";
            } else {
                k = QString("%1%2%3").arg(r.bold ? "b" : "-", r.italic ? "i" : "-", r.underline ? "u" : "-");
            }
            if (k != key)
                flush();
            key = k;
            text += r.text;
        }
        flush();
        out << runs.join(QLatin1Char(' '));
    }
    return out;
}

// Reads the document back into the model that randomDocument produces, so canonical can be applied
// to both. A block without fragments becomes an empty paragraph.
QVector<Paragraph> readDocument(const QTextDocument* doc)
{
    QVector<Paragraph> out;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        Paragraph p;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            Run r;
            r.text = frag.text();
            // An anchor with another scheme is read as ordinary text, and its link is dropped.
            if (f.isAnchor() && f.anchorHref().startsWith("orv-param:")) {
                r.href = f.anchorHref().toStdString();
            } else {
                // Any weight above normal counts as bold, not just QFont::Bold itself.
                r.bold = f.fontWeight() > QFont::Normal;
                r.italic = f.fontItalic();
                r.underline = f.fontUnderline();
            }
            p << r;
        }
        out << p;
    }
    return out;
}

// Builds a document from the generator's state alone, so the same seed gives the same sequence of
// documents. The caller's nextIdx is advanced for each parameter, which keeps names and indexes
// unique within a document and stops canonical from merging two neighbouring parameters.
QVector<Paragraph> randomDocument(std::mt19937& rnd, int* nextIdx)
{
    // The space is listed three times, giving it 3 chances in 17, so runs of several spaces, and
    // spaces at paragraph edges, come up often. Most of the others are characters that mean
    // something in markup or links.
    static const QStringList chars = {"a", "Ж", "ё", " ", " ", " ", "\t", ",", ".", "&", "<", ">", "[", "]", "%", "\"", ";"};
    // Yields 0 to n - 1, so n must be positive.
    auto pick = [&](int n) { return int(rnd() % unsigned(n)); };
    auto someText = [&](int max) {
        QString t;
        // Draws from 1 to max characters, so no run is empty.
        for (int k = 1 + pick(max); k > 0; --k)
            t += chars[pick(chars.size())];
        return t;
    };
    QVector<Paragraph> doc;
    for (int p = 1 + pick(5); p > 0; --p) {
        Paragraph para;
        // About one paragraph in four is left without runs, to cover blank lines.
        if (pick(4) > 0) {
            for (int r = 1 + pick(5); r > 0; --r) {
                Run run;
                if (pick(4) == 0) {
                    run.text = someText(6);
                    // The name holds an encoded space directly followed by a digit: index 2 gives
                    // "orv-param:name=p%202&idx=2".
                    run.href = "orv-param:" + std::string("name=p%20") + std::to_string(*nextIdx) + "&idx=" +
                               std::to_string(*nextIdx);
                    ++*nextIdx;
                } else {
                    run.text = someText(8);
                    run.bold = pick(2);
                    run.italic = pick(3) == 0;
                    run.underline = pick(3) == 0;
                }
                para << run;
            }
        }
        doc << para;
    }
    return doc;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The slots build their own editors and
// tables and share just the codec, so they do not depend on their order.
class TestTemplateBodyEditor : public QObject {
    Q_OBJECT
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");

private slots:
    void propertiesAndBodyRoundTrip()
    {
        TemplateEditor editor;
        // The spy is attached before the text is loaded, so a signal sent by the load itself would
        // be counted.
        QSignalSpy changed(&editor, &TemplateEditor::templateChanged);
        const QString props = QStringLiteral("<!--orv-props:open_wshift=1&command=Сбросить%20защиту-->");
        const QString body = QStringLiteral("<p>Отключен ") + anchor("line", 0, "Л-110") + " на " +
                             anchor("substation", 3, "ПС Северная") + "</p>";
        editor.setTemplateText(props + body);
        // Loading is not an edit, and an unedited text comes back byte for byte.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(editor.templateText(), props + body);
        // Nor can undo right after the load make one.
        editor.textEdit()->undo();
        QCOMPARE(changed.count(), 0);
        QCOMPARE(editor.templateText(), props + body);

        QTextCursor c(editor.textEdit()->document());
        // The end of the document is right behind the second parameter, where typed text could
        // take on the link's format.
        c.movePosition(QTextCursor::End);
        editor.textEdit()->setTextCursor(c);
        QTest::keyClicks(editor.textEdit(), " [x] & <y>");
        QVERIFY(changed.count() > 0);
        const QString out = editor.templateText();
        QCOMPARE(changed.last().at(0).toString(), out);
        // The properties comment must survive the edit with its percent coding untouched, although
        // the body after it is written anew.
        QVERIFY2(out.startsWith(props + "<p>"), qPrintable(out));
        QVERIFY2(!out.contains("DOCTYPE") && !out.contains("style="), qPrintable(out));

        const HtmlParser p(s(out));
        std::string command;
        QVERIFY(p.templatePropertyValue("command", command));
        QCOMPARE(QString::fromStdString(command), QString("Сбросить защиту"));
        QCOMPARE(p.countParameters(), 2);
        QCOMPARE(p.propertyNameValue(1), std::string("substation"));
        QCOMPARE(p.parameterAttribute(1, "idx"), std::string("3"));
        // The typed text stayed outside the parameter.
        QCOMPARE(QString::fromStdString(p.displayText(1)), QString("ПС Северная"));
        QCOMPARE(QString::fromStdString(p.plainText()), QString("Отключен Л-110 на ПС Северная [x] & <y>"));
    }

    void boldTextAndParagraphs()
    {
        TemplateEditor editor;
        editor.setTemplateText(QString());
        editor.textEdit()->setFocus();
        editor.findChild<QToolButton*>("boldButton")->click();
        type(editor.textEdit(), "Авария");
        // Bold is switched off before Return, so the second paragraph starts plain.
        editor.findChild<QToolButton*>("boldButton")->click();
        QTest::keyClick(editor.textEdit(), Qt::Key_Return);
        type(editor.textEdit(), "a  b");
        // HTML collapses consecutive spaces, so the second of the two has to come out as a
        // non-breaking one.
        QCOMPARE(editor.templateText(), QString("<p><b>Авария</b></p><p>a &nbsp;b</p>"));
        editor.clearTemplateText();
        QCOMPARE(editor.templateText(), QString());
    }

    // Whatever the user typed comes back on reopening, and the parser reads
    // the same text and parameters from the markup.
    void markupRoundTrip()
    {
        // The seed is fixed and the output of mt19937 is set by the standard, so a failing round
        // can be repeated.
        std::mt19937 rnd(20261231);
        for (int round = 0; round < 400; ++round) {
            int idx = 0;
            const QVector<Paragraph> doc = randomDocument(rnd, &idx);
            TemplateEditor editor;
            editor.setTemplateText(QString());
            QTextCursor c(editor.textEdit()->document());
            for (int p = 0; p < doc.size(); ++p) {
                // An empty document already has one block, which takes the first paragraph;
                // inserting a block for it as well would leave a blank line on top. The default
                // formats keep a new paragraph from inheriting the look of the last one.
                if (p > 0)
                    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
                for (const Run& r : doc[p])
                    c.insertText(r.text, formatOf(r));
            }
            const QString markup = editor.templateText();
            const QString context = QString("round %1: %2").arg(round).arg(markup);
            QVERIFY2(!markup.contains("style=") && !markup.contains("DOCTYPE"), qPrintable(context));

            // The parser's reading: the text paragraph by paragraph, each parameter whole.
            const HtmlParser parser(s(markup));
            QStringList lines;
            // These point into doc, which stays unchanged until the round ends.
            QVector<const Run*> params;
            for (const Paragraph& p : doc) {
                QString line;
                for (const Run& r : p) {
                    line += r.text;
                    if (!r.href.empty())
                        params << &r;
                }
                // A blank paragraph adds an empty line, so "ab", nothing and "c" are expected as
                // "ab\n\nc".
                lines << line;
            }
            QCOMPARE(QString::fromStdString(parser.plainText()), lines.join("\n"));
            QCOMPARE(parser.countParameters(), params.size());
            for (int i = 0; i < params.size(); ++i) {
                QCOMPARE(QString::fromStdString(parser.displayText(i)), params[i]->text);
                QVERIFY2(parser.parameterAttributes(i) == HtmlParser::attributesFromLink(params[i]->href), qPrintable(context));
            }

            // Reopened: the same document, and written again the same markup.
            TemplateEditor reopened;
            reopened.setTemplateText(markup);
            QCOMPARE(canonical(readDocument(reopened.textEdit()->document())), canonical(doc));
            // An unedited text is returned as it was loaded, so without this mark the next
            // comparison could pass without the markup being written again.
            reopened.textEdit()->document()->setModified(true);
            QCOMPARE(reopened.templateText(), markup);
        }
    }

    void parametersByFilterAndInsertion()
    {
        // Both tables are declared before the editor, so they are destroyed after it and the
        // pointers it is given stay valid. C2 lies under C1, while C1 and C3 are at the top.
        Table cats("TemplateParamCategories", {"KeyLink", "ParentKey", "nameLoc"}, cp1251,
                   {{"C1", QString(), "Базовые"}, {"C2", "C1", "Оборудование"}, {"C3", QString(), "Пустая"}});
        Table params("TemplateParams", {"KeyLink", "CategoryKey", "nameLoc", "html"}, cp1251,
                     {{"P1", "C2", "Подстанция", anchor("substation", 0, "Подстанция")},
                      {"P2", "C1", "Дата", anchor("datetime", 0, "Дата")},
                      {"P3", "C3", "Скрытый", anchor("hidden", 0, "Скрытый")},
                      {"P4", "C1", "Без разметки", "просто текст"}});
        TemplateEditor editor;
        // The same codec that encoded the rows, so the editor can decode their Cyrillic names.
        editor.setTextCodec(cp1251);
        editor.setCatsParametersTable(&cats.t);
        editor.setParametersTable(&params.t);
        QCOMPARE(topTexts(editor.parametersTree()), QStringList({"Базовые[Дата,Оборудование(1)]", "Пустая[Скрытый]"}));
        // The filter goes by the name inside the anchor, not by the KeyLink or the shown text.
        // "hidden" is not listed, so P3 goes and leaves C3 with nothing to show.
        editor.setParameterFilter({"substation", "datetime"});
        // A filtered-out parameter's category goes with it; text without a parameter never shows.
        QCOMPARE(topTexts(editor.parametersTree()), QStringList({"Базовые[Дата,Оборудование(1)]"}));

        // The index 4 already in the text is what makes the inserted parameter get 5 below.
        editor.setTemplateText("<p>Дата: " + anchor("datetime", 4, "Дата") + "</p>");
        QTextCursor c(editor.textEdit()->document());
        c.movePosition(QTextCursor::End);
        editor.textEdit()->setTextCursor(c);
        QSignalSpy changed(&editor, &TemplateEditor::templateChanged);
        QVERIFY(editor.insertParameter("P1"));
        QVERIFY(!editor.insertParameter("P3"));  // filtered out
        QVERIFY(!editor.insertParameter("NONE"));
        QVERIFY(!editor.insertParameter("P4"));
        QVERIFY(changed.count() > 0);
        QTest::keyClicks(editor.textEdit(), "!");
        // Typing inside a parameter goes after it.
        c = editor.textEdit()->textCursor();
        // "Дата: " takes six positions and the parameter covers 6 to 10, so 8 is in its middle.
        // The question mark is expected at 10, between the two parameters.
        c.setPosition(8);
        editor.textEdit()->setTextCursor(c);
        QTest::keyClicks(editor.textEdit(), "?");

        const HtmlParser p(s(editor.templateText()));
        QCOMPARE(p.countParameters(), 2);
        QCOMPARE(p.propertyNameValue(1), std::string("substation"));
        QCOMPARE(p.parameterAttribute(1, "idx"), std::string("5"));  // after the highest one present
        QCOMPARE(p.parameterAttribute(1, "param_key"), std::string("P1"));
        QCOMPARE(QString::fromStdString(p.displayText(0)), QString("Дата"));
        QCOMPARE(QString::fromStdString(p.plainText()), QString("Дата: Дата?Подстанция!"));

        // Disabled: nothing is inserted.
        editor.setEnabled(false);
        // P2 passes the filter and has a parameter, so the disabled state is what refuses it.
        QVERIFY(!editor.insertParameter("P2"));

        // The tables change: the tree follows.
        MDARecDel(params.t.array, MDARec(params.t.array, 0, 0));
        // The deleted first row was P1, the sole parameter in C2, so that category disappears too.
        // C3 stays hidden, which shows that the filter outlasts a reload.
        editor.reloadParameters();
        QCOMPARE(topTexts(editor.parametersTree()), QStringList({"Базовые[Дата]"}));
    }
};

// Supplies main with the QApplication that widgets need. The class is declared in a .cpp file, so
// its moc output has to be included after it.
QTEST_MAIN(TestTemplateBodyEditor)
#include "test_template_body_editor.moc"
