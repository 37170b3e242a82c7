// The host's template chooser and parameter form.
#include <TemplateFiller.h>
#include <TemplatesWidget.h>

#include <HtmlParser.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A table whose key 0 is on KeyLink, as the views and the table loader keep them.
struct Table {
    // The CModelTable works on the array but the fixture frees it, in the destructor. The pointer
    // may change during a test, so read t.array anew instead of keeping a copy.
    CModelTable t;
    // Column numbers follow the order of the names given here, and add() relies on that order when
    // it takes its values.
    Table(const char* name, std::initializer_list<const char*> fields) : t(QString::fromLatin1(name), MDACreate())
    {
        for (const char* f : fields)
            MDAFldAdd(t.array, f, 0, MDR_MEMO);
        // The KeyLink key is added first and then key 0 is deleted, so KeyLink takes number 0.
        // Seeks such as MDARecSeekV(array, 0, "T2", 0) depend on that number.
        MDAKeyAdd(t.array, "KeyLink", 0);
        MDAKeyDel(t.array, 0);
    }
    ~Table() { MDADestroy(t.array); }
    // Values go in by position. A nullptr leaves its field untouched, and a list shorter than the
    // fields leaves the rest untouched.
    void add(std::initializer_list<const char*> values)
    {
        MDRData* r = MDARecNew(t.array);
        int i = 0;
        for (const char* v : values) {
            if (v)
                MDRSetText(MDRFldByNum(t.array, i), r, QByteArray(v));
            // The column number advances for a nullptr too, otherwise the later values would slip
            // into the wrong columns.
            ++i;
        }
        MDARecPost(t.array, r);
    }
    // A reload replaces the array, as the records view does.
    void replaceArray()
    {
        // The copy is made while the old array is still alive. Record and field pointers taken
        // from the old array are dead once it is destroyed.
        MDArray* copy = MDACreate();
        MDACopy(copy, t.array, 1);
        MDADestroy(t.array);
        t.array = copy;
    }
};

// Carries both kinds of markup: the leading comment sets the property open_wshift, and the link is
// a parameter. The chooser tests filter on the property alone.
const char* kOpen = "<!--orv-props:open_wshift=1-->open <a href=\"orv-param:name=interval&idx=0\">Период</a>";

}  // namespace

// The chooser tests run on hand-built tables and the filler tests on plain HTML strings, so
// neither needs a server.
class TestTemplates : public QObject {
    Q_OBJECT
private slots:
    void chooserOffersRootsAndProperties();
    void chooserKeepsKeysAcrossReloads();
    void fillerFillsAndReports();
    void fillerIsFilled_data();
    void fillerIsFilled();
};

void TestTemplates::chooserOffersRootsAndProperties()
{
    // With DEP1 and OT1 as roots, CPUB, its child CSUB, CDEP and COT are reachable. CDEP2 belongs
    // to another department, the two looping categories never reach a root, and NOCAT has no row,
    // so TDEP2, TLOOP and TORPHAN must not be offered.
    Table cats("LogbookCatsTemplate", {"KeyLink", "ParentKey", "OrgTypeKey", "DepartmentKey", "nameLoc"});
    cats.add({"CPUB", nullptr, nullptr, nullptr, "Общие"});
    cats.add({"CSUB", "CPUB", nullptr, nullptr, "Вложенная"});
    cats.add({"CDEP", nullptr, nullptr, "DEP1", "Служба"});
    cats.add({"CDEP2", nullptr, nullptr, "DEP2", "Чужая служба"});
    cats.add({"COT", nullptr, "OT1", nullptr, "Тип"});
    // A parent chain that loops must not hang the reload.
    cats.add({"CLOOP1", "CLOOP2", nullptr, nullptr, "Петля1"});
    cats.add({"CLOOP2", "CLOOP1", nullptr, nullptr, "Петля2"});
    Table tpl("LogbookTemplates", {"KeyLink", "CategoryKey", "nameLoc", "html"});
    tpl.add({"TPUB", "CSUB", "Б публичный", kOpen});
    tpl.add({"TDEP", "CDEP", "В своей службе", kOpen});
    tpl.add({"TDEP2", "CDEP2", "В чужой", kOpen});
    tpl.add({"TOT", "COT", "А по типу", kOpen});
    tpl.add({"TPLAIN", "CPUB", "Простой", "plain"});
    tpl.add({"TLOOP", "CLOOP1", "В петле", kOpen});
    tpl.add({"TORPHAN", "NOCAT", "Без категории", kOpen});

    TemplatesWidget w;
    w.setCatsTemplateTable(&cats.t);
    w.setTemplatesTable(&tpl.t);
    w.setRootDepKeyLink("DEP1");
    w.setRootOrgKeyLink("OT1");
    w.setTemplateProps({"open_wshift"}, true);
    w.reloadTemplates();
    // Own department first, then the organisation type, then the public ones.
    QCOMPARE(w.templateKeys(), QStringList({"TDEP", "TOT", "TPUB"}));

    // With false, carrying one of the listed properties is enough to drop a template: the kOpen
    // ones have open_wshift but not close_wshift and still go, which leaves TPLAIN.
    w.setTemplateProps({"open_wshift", "close_wshift"}, false);
    w.reloadTemplates();
    QCOMPARE(w.templateKeys(), QStringList({"TPLAIN"}));

    // An empty property list filters nothing out, so TPLAIN comes back beside TPUB. Clearing both
    // roots removes TDEP and TOT.
    w.setTemplateProps({}, true);
    w.setRootDepKeyLink(QString());
    w.setRootOrgKeyLink(QString());
    w.reloadTemplates();
    // Sub-categories come before the templates beside them.
    QCOMPARE(w.templateKeys(), QStringList({"TPUB", "TPLAIN"}));
}

void TestTemplates::chooserKeepsKeysAcrossReloads()
{
    Table cats("LogbookCatsTemplate", {"KeyLink", "ParentKey", "OrgTypeKey", "DepartmentKey", "nameLoc"});
    cats.add({"C", nullptr, nullptr, nullptr, "Общие"});
    Table tpl("LogbookTemplates", {"KeyLink", "CategoryKey", "nameLoc", "html"});
    tpl.add({"T1", "C", "Первый", "one"});
    tpl.add({"T2", "C", "Второй", "two"});
    TemplatesWidget w;
    w.setCatsTemplateTable(&cats.t);
    w.setTemplatesTable(&tpl.t);
    // The spy is never reset, so the counts below add up over the whole test.
    QSignalSpy changed(&w, &TemplatesWidget::selectionChanged);
    w.reloadTemplates();
    w.selectFirstTemplate();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(w.currentTemplateKey(), QString("T2"));  // "Второй" sorts first
    // selectFirstTemplate reports even when the choice stays the same.
    w.selectFirstTemplate();
    QCOMPARE(changed.count(), 2);

    // The view replaces its arrays: the chooser finds the row again by key.
    tpl.replaceArray();
    // The record has to come from the new array, since the old one is freed. The html field is
    // looked up in the new array for the same reason.
    QVERIFY(w.currentTemplate());
    QCOMPARE(QByteArray(MDRGetTextPtr(MDRFldByName(tpl.t.array, "html"), w.currentTemplate())), QByteArray("two"));
    w.reloadTemplates();
    QCOMPARE(changed.count(), 2);  // still offered: no change reported
    QCOMPARE(w.currentTemplateKey(), QString("T2"));

    // The chosen template deleted: the reload reports the lost choice.
    MDARecDel(tpl.t.array, MDARecSeekV(tpl.t.array, 0, "T2", 0));
    // The lookup by key fails as soon as the row is gone, but the signal waits for the reload.
    QVERIFY(!w.currentTemplate());
    w.reloadTemplates();
    QCOMPARE(changed.count(), 3);
    QVERIFY(w.currentTemplateKey().isEmpty());

    // A click on a template chooses it; clearing reports once.
    QTreeWidgetItem* item = w.tree()->topLevelItem(0)->child(0)->child(0);
    // T1 is the one template left and sits two levels below the first top-level item.
    w.tree()->setCurrentItem(item);
    QCOMPARE(w.currentTemplateKey(), QString("T1"));
    QCOMPARE(changed.count(), 4);
    w.clearSelection();
    QCOMPARE(changed.count(), 5);
    QVERIFY(!w.currentTemplate());
}

void TestTemplates::fillerFillsAndReports()
{
    TemplateFiller f;
    QSignalSpy changed(&f, &TemplateFiller::templateChanged);
    // The name "who" occurs twice, so a name can stand for several parameters, while idx
    // identifies a single one.
    f.setTemplate(QString::fromUtf8("<!--orv-props:open_wshift=1--><p>Смена <a href=\"orv-param:name=interval&idx=0&locname=Период\">Период</a> "
                                    "<a href=\"orv-param:name=who&idx=1\">кто</a> <a href=\"orv-param:name=who&idx=2\">кто</a></p>"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(f.findParameter("who"), QList<int>({1, 2}));
    QVERIFY(f.findParameter("absent").isEmpty());
    QVERIFY(!f.isFilled());

    // The second argument is the shown text and the third the data kept with it. Here the data is
    // empty and the parameter still counts as filled later on.
    QVERIFY(f.setParameterValue(0, QString::fromUtf8("с 01.03 по 02.03"), QString()));
    QVERIFY(f.setParameterValue(1, QString::fromUtf8("Иванов <И.>"), "W1"));
    // No parameter has idx 7, so the call must refuse. Parameter 2 is still empty, which keeps the
    // whole template unfilled.
    QVERIFY(!f.setParameterValue(7, "x", "y"));
    QVERIFY(!f.isFilled());
    // Typing into the editor fills the last one.
    auto* edit = qobject_cast<QLineEdit*>(f.editor(2));
    QVERIFY(edit);
    QTest::keyClicks(edit, "Petrov");
    QVERIFY(f.isFilled());
    // One signal came from setTemplate, two from the accepted values and at least one from typing.
    // The six keystrokes may give more, hence a lower bound.
    QVERIFY(changed.count() >= 4);

    // The argument decides whether the property comment stays in the result. The angle brackets in
    // the name must survive the trip through HTML and back.
    const QString html = f.filledTemplate(true);
    const HtmlParser p(html.toUtf8());
    QVERIFY(p.isExistTemplateProperty("open_wshift"));
    QCOMPARE(QString::fromStdString(p.displayText(1)), QString::fromUtf8("Иванов <И.>"));
    QCOMPARE(p.parameterAttribute(1, "data"), std::string("W1"));
    QCOMPARE(p.displayText(2), std::string("Petrov"));
    QVERIFY(!HtmlParser(f.filledTemplate(false).toUtf8()).isExistTemplateProperty("open_wshift"));

    // A filled record loaded again keeps its values.
    TemplateFiller again;
    again.setTemplate(html);
    QVERIFY(again.isFilled());
    QCOMPARE(again.parameterData(1), QString("W1"));
    // Emptying a value unfills it.
    again.setParameterValue(0, QString(), QString());
    // One empty parameter is enough, although 1 and 2 still hold their values.
    QVERIFY(!again.isFilled());
}

void TestTemplates::fillerIsFilled_data()
{
    // setAny separates a filler that never got a template from one that was given an empty one.
    // Neither counts as filled, whereas text without parameters does, as nothing is left to enter.
    QTest::addColumn<bool>("setAny");
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("filled");
    QTest::newRow("no template") << false << QString() << false;
    QTest::newRow("empty template") << true << QString() << false;
    QTest::newRow("blank template") << true << QString("  \n ") << false;
    QTest::newRow("text without parameters") << true << QString("<p>Без замечаний</p>") << true;
    QTest::newRow("one empty parameter") << true << QString("<a href=\"orv-param:name=a&idx=0\">a</a>") << false;
}

void TestTemplates::fillerIsFilled()
{
    QFETCH(bool, setAny);
    QFETCH(QString, html);
    QFETCH(bool, filled);
    TemplateFiller f;
    if (setAny)
        f.setTemplate(html);
    QCOMPARE(f.isFilled(), filled);
}

QTEST_MAIN(TestTemplates)
#include "test_templates.moc"
