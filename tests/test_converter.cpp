// The converter: rights, loading and the already-converted guard, parameter and
// template conversion, the report, the two save blocks, and the busy overlay.

#include <HtmlParser.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <converter/COrvConverter.h>
#include <converter/LoaderIndicator.h>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMainWindow>
#include <QMovie>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "db_fixture.h"
#include "view_fixture.h"

using viewfixture::row;

namespace {

// baseTables() grants these to the admin login in this order, as R1 to R5. The "none" row of
// rights_data() lists the same five in the same order, since the converter reports missing rights
// one line at a time and the test compares the sequence.
const char* const kAllRights[] = {"ADMINISTRATOR", "SQL_EXEC", "SQL_REQUEST", "TBL_REQUEST", "TBL_UPDATE"};

// Keeps SQL NULL apart from empty text: a null pointer becomes JSON null, "" becomes an empty
// string. The tests depend on the difference, for example in C6 of baseTables(), whose empty
// department makes the category fit no root kind.
QJsonValue orNull(const char* text) { return text ? QJsonValue(QString::fromUtf8(text)) : QJsonValue(); }

// Builds one row of the old parameter table. Names, param and the two keys go through orNull(), so
// a nullptr argument stands for a NULL field; the last two stay NULL unless the parameter takes
// its values from a table.
QJsonObject oldParam(const char* key, const char* nameLat, const char* nameLoc, const char* param,
                     const char* tableKey = nullptr, const char* fieldType = nullptr)
{
    return row({{"KeyLink", key}, {"nameLat", orNull(nameLat)}, {"nameLoc", orNull(nameLoc)}, {"param", orNull(param)},
                {"TableKey", orNull(tableKey)}, {"FieldTypeKey", orNull(fieldType)}});
}

// Builds one row of the old category table. Parent, organisation type and department decide which
// kind of category it is, so pass nullptr for "not set" and "" only where an empty but present
// value is wanted.
QJsonObject oldCategory(const char* key, const char* parent, const char* orgType, const char* department,
                        const char* name)
{
    return row({{"KeyLink", key}, {"ParentKey", orNull(parent)}, {"OrgTypeKey", orNull(orgType)},
                {"DepartmentKey", orNull(department)}, {"name_", orNull(name)}});
}

// Builds one row of the old template table. Flags, icons and commands that few templates carry
// come through the extra list, so a row without them simply lacks those fields.
QJsonObject oldTemplate(const char* key, const char* category, const char* name, const char* text,
                        std::initializer_list<QPair<QString, QJsonValue>> more = {})
{
    QJsonObject o = row({{"KeyLink", key}, {"CategoryKey", category}, {"name_", name}, {"text_", orNull(text)}});
    // Inserted after the fixed fields, so an extra entry with the same name as one of them would
    // replace it.
    for (const auto& f : more)
        o.insert(f.first, f.second);
    return o;
}

// Builds the link that stands for one parameter in new template markup. The text goes in without
// escaping, so callers may pass ready markup: the struck variants in templateText_data() put a
// whole span inside the link. The expected strings are compared literally, so this form has to
// match the converter's output to the character.
QString anchor(const char* name, const char* text)
{
    return QStringLiteral("<a href=\"orv-param:name=%1\">%2</a>").arg(QLatin1String(name), QString::fromUtf8(text));
}

// An old set that converts with one expected warning (<ghost>), and new
// parameters that stand in for the base ones.
QJsonObject baseTables()
{
    // Many expected numbers in the tests are counted from these rows. Of 8 old categories C7 is an
    // orphan, which leaves 7 loaded; of 9 old templates T8 hangs on C7, which leaves 8. C6 and its
    // child C8 are not converted, taking T5 and T9 with them, and T6 has no text, so 5 of 8
    // templates and 5 categories result. Adding or removing a row means recounting those checks.
    QJsonObject t;
    t["OrvUsers"] = QJsonArray{
        row({{"KeyLink", "U1"}, {"login", "admin"}}),
        row({{"KeyLink", "U2"}, {"login", "partial"}}),
        row({{"KeyLink", "U3"}, {"login", "none"}}),
    };
    // The login admin gets the five rights; partial gets two, listed in another order than
    // kAllRights; none gets no row at all.
    QJsonArray rights;
    int n = 0;
    for (const char* r : kAllRights)
        rights << row({{"KeyLink", QString("R%1").arg(++n)}, {"UserKey", "U1"}, {"name_", r}});
    rights << row({{"KeyLink", "R10"}, {"UserKey", "U2"}, {"name_", "TBL_REQUEST"}});
    rights << row({{"KeyLink", "R11"}, {"UserKey", "U2"}, {"name_", "ADMINISTRATOR"}});
    t["OrvRights"] = rights;

    // One parameter for each way the converter can go: plain text, list, date and time, both words
    // in one param field, a table value, a shift, a key that already exists among the new
    // parameters, equipment, organisation, and a name outside ASCII. P02 and P04 have no local
    // name and so show the default captions.
    t["OperLogTemplateParams"] = QJsonArray{
        oldParam("P01", "brigade", "Бригада", ""),
        oldParam("P02", "nolabel", nullptr, nullptr),
        oldParam("P03", "answer", "Ответ", "\"Enum=1=Да,2=Нет,,3\""),
        oldParam("P04", "when", nullptr, "DateTimeFormat=ShortDateTime"),
        oldParam("P05", "both", "Оба", "EnumDateTimeFormat=ShortTime"),
        oldParam("P06", "voltage", "Напряжение", nullptr, "{Tbl_BaseVoltage}", "{FieldsTypeGUID_REF}"),
        oldParam("P07", "shift_workers", "Смена", nullptr),
        oldParam("P08", "exists", "Уже есть", ""),
        oldParam("P09", "line", "Линия", "Equipment=Line"),
        oldParam("P10", "disp", "Диспетчер", "Organization=PARENTAL"),
        oldParam("P11", "отметка", "Отметка", nullptr),
    };
    t["TemplateParamCategories"] = QJsonArray{row({{"KeyLink", "PC1"}, {"nameLoc", "Базовые"}})};
    // These rows are already in the new format. B1 to B4 supply the markup for tags that have no
    // converted parameter of their own, such as <line> or <voltage>. The row "exists" shares its
    // key with old parameter P08, so converting P08 overwrites it instead of adding a row.
    t["TemplateParams"] = QJsonArray{
        row({{"KeyLink", "B1"}, {"CategoryKey", "PC1"}, {"nameLoc", "Линия"}, {"html", anchor("line", "Линия")}}),
        row({{"KeyLink", "B2"}, {"CategoryKey", "PC1"}, {"nameLoc", "Класс"}, {"html", anchor("BaseVoltage", "Класс")}}),
        row({{"KeyLink", "B3"}, {"CategoryKey", "PC1"}, {"nameLoc", "ФИО"}, {"html", anchor("employee_fio", "ФИО")}}),
        row({{"KeyLink", "B4"}, {"CategoryKey", "PC1"}, {"nameLoc", "Смена"}, {"html", anchor("shift_workers", "Смена")}}),
        row({{"KeyLink", "exists"}, {"CategoryKey", "PC1"}, {"nameLoc", "Старый"}, {"html", anchor("text", "Старый")}}),
        // Tags named after these keys get this markup as it stands.
        row({{"KeyLink", "a"}, {"CategoryKey", "PC1"}, {"nameLoc", "A"}, {"html", anchor("a", "A")}}),
        row({{"KeyLink", "b"}, {"CategoryKey", "PC1"}, {"nameLoc", "B"}, {"html", anchor("b", "B")}}),
    };
    // C1, C2 and C3 form a chain three levels deep, C4 belongs to an organisation type and C5 to a
    // department. C8 is well formed but sits under C6, so it shows that a whole branch is left out
    // when its root is.
    t["OperLogCategories"] = QJsonArray{
        oldCategory("C1", nullptr, nullptr, nullptr, "Общие"),
        oldCategory("C2", "C1", nullptr, nullptr, "Дочерняя"),
        oldCategory("C3", "C2", nullptr, nullptr, "Внучка"),
        oldCategory("C4", nullptr, "OT1", nullptr, "Сетевые"),
        oldCategory("C5", nullptr, "OT1", "DEP1", "Службы"),
        // Fits no root kind: an empty, not NULL, department.
        oldCategory("C6", nullptr, "OT1", "", "Ничья"),
        oldCategory("C7", "NOPE", nullptr, nullptr, "Без родителя"),
        oldCategory("C8", "C6", nullptr, nullptr, "Под ничьей"),
    };
    // T1 mixes a base parameter, ready markup and a converted list inside brackets. T2 and T3
    // carry the flags, icons and commands that become template properties. T7 has the one unknown
    // tag, written twice, from which the single expected warning comes.
    t["OperLogTemplates"] = QJsonArray{
        oldTemplate("T1", "C1", "Отключение", "Отключен <line> на <a>[ по <answer>]"),
        oldTemplate("T2", "C3", "Авария", "Авария в <when>",
                    {{"canStartShift", true}, {"isNecessaryFinishTime", true}, {"icon", "Авария.png"},
                     {"completingIcon", "снято заземление"}, {"completingCommand", "Снять;[x]"}}),
        oldTemplate("T3", "C4", "Заземление", "Установлено <voltage>",
                    {{"canEndShift", false}, {"icon", "Установлено заземление"}, {"completingCommand", "<>;"}}),
        oldTemplate("T4", "C5", "Смена", "Смену принял <disp>, состав <shift_workers>", {{"canEndShift", true}}),
        oldTemplate("T5", "C6", "Не переносится", "x"),
        oldTemplate("T6", "C1", "Пустой", ""),
        oldTemplate("T7", "C2", "Призрак", "Запись <ghost> и снова <ghost> <отметка>"),
        oldTemplate("T8", "C7", "Сирота", "y"),
        oldTemplate("T9", "C8", "Под ничьей", "z"),
    };
    return t;
}

// Wraps the tables in the outer object that loadDemo() is given by open().
QByteArray json(const QJsonObject& tables) { return QJsonDocument(QJsonObject{{"tables", tables}}).toJson(); }

// One line of the report as the user sees it. The colour is part of the checks, because it tells
// success, warning and error apart.
struct Line {
    QString text;
    QColor color;
};

// The report as lines with the colour of their first character.
QVector<Line> reportLines(const COrvConverter& c)
{
    // A text block can hold several visible lines joined by soft line separators, so each block is
    // split and its parts all get the colour of the block's first fragment. An empty block has no
    // fragment and yields an invalid colour.
    QVector<Line> lines;
    for (QTextBlock b = c.form()->infoEdit->document()->begin(); b.isValid(); b = b.next()) {
        QColor color;
        QTextBlock::iterator it = b.begin();
        if (!it.atEnd())
            color = it.fragment().charFormat().foreground().color();
        for (const QString& part : b.text().split(QChar::LineSeparator))
            lines.append(Line{part, color});
    }
    return lines;
}

// Finds the first report line equal to the whole text, not one that merely contains it. A missing
// line gives an invalid colour, which differs from every named colour a test compares with.
QColor colorOf(const COrvConverter& c, const QString& text)
{
    for (const Line& l : reportLines(c))
        if (l.text == text)
            return l.color;
    return QColor();
}

// Works because colorOf() returns an invalid colour for a missing line. Text written without a
// colour of its own still counts as reported, since an unset brush gives black, which is a valid
// colour.
bool reported(const COrvConverter& c, const QString& text) { return colorOf(c, text).isValid(); }

// Plain text turns both block ends and soft line separators into "\n". Checks for messages that
// run over several lines therefore search this string instead of going through reportLines().
QString reportText(const COrvConverter& c) { return c.form()->infoEdit->toPlainText(); }

// The row of a table whose field holds the text (decoded with the codec).
MDRData* findRow(COrvConverter& c, COrvConverter::Table t, const char* field, const QString& text)
{
    // Searches the converter's rows in memory, so it also sees converted rows that have not been
    // saved. NULL fields are passed over, which means a search for "" matches only a present,
    // empty value. The first match wins, and nullptr says there is none.
    MDArray* a = c.table(t)->array;
    const MDRField* f = MDRFldByName(a, field);
    for (int i = 0; i < MDARecCount(a); ++i) {
        MDRData* r = MDARec(a, 0, i);
        if (!MDRIsNull(f, r) && c.Codec()->toUnicode(MDRGetBytes(f, r)) == text)
            return r;
    }
    return nullptr;
}

// Reads a field through the session's codec, as rows hold bytes in the session's code page and not
// always UTF-8. NULL comes back as a null QString, so a caller can test for it with isNull(); a
// plain comparison treats null and empty strings as equal.
QString textOf(COrvConverter& c, const MDRData* r, const char* field)
{
    const MDRField* f = MDRFldByName(r, field);
    return MDRIsNull(f, r) ? QString() : c.Codec()->toUnicode(MDRGetBytes(f, r));
}

// Decodes the markup from the session's code page and hands it to the parser as UTF-8. The tests
// read the parser's results back with QString::fromStdString, which expects UTF-8, so this holds
// for a Windows-1251 session too.
HtmlParser parserOf(COrvConverter& c, const MDRData* r) { return HtmlParser(textOf(c, r, "html").toUtf8()); }

// The space after the opening quote of the style belongs to the markup. Expected and converted
// texts are compared as strings, so dropping it here would fail the strike-through cases.
QString strike(const QString& inner)
{
    return QStringLiteral("<span style=\" text-decoration: line-through;\">") + inner + QStringLiteral("</span>");
}

}  // namespace

// The tests share one fixture: open() replaces server, session and application together, and
// started() builds a converter on top of them. The members are declared in the order in which they
// depend on each other, so they are destroyed in reverse: application, session, server, and then
// the directory with the database files.
class TestConverter : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Raised before each use, so successive calls to open() work on c1.sqlite, c2.sqlite and so
    // on, and no test meets rows left by an earlier one.
    int dbCounter_ = 0;
    // Kept after open() so that twoConvertersAtOnce() can open a second server on the same
    // database file.
    QString location_;
    std::unique_ptr<orv::OrvServer> server_;
    std::unique_ptr<COrvCliSes> session_;
    std::unique_ptr<COrvCliApp> app_;

    // A fresh server with these tables, and a session of the login on it.
    void open(const QJsonObject& tables, const QString& login = "admin", const QString& codePage = "UTF-8")
    {
        // The old application and session go before their server is replaced, because each was
        // built on a raw pointer to the next one. Converters from started() have to be gone by
        // then too; in the tests they are locals that end with the test.
        app_.reset();
        session_.reset();
        server_ = std::make_unique<orv::OrvServer>();
        QString where;
        // An empty location means the database could not be prepared, and then the text in where
        // explains it in the failure message.
        location_ = testdb::fresh(dir_, QString("c%1.sqlite").arg(++dbCounter_), &where);
        QVERIFY2(!location_.isEmpty(), qPrintable(where));
        QVERIFY2(server_->open(location_), qPrintable(server_->lastError()));
        QString error;
        // The rows are loaded before the session exists and before a test can switch recording on,
        // so filling the tables does not show up among the recorded requests.
        QVERIFY2(server_->loadDemo(json(tables), &error), qPrintable(error));
        session_ = std::make_unique<COrvCliSes>(server_.get(), login, codePage);
        QVERIFY(session_->IsConnected());
        app_ = std::make_unique<COrvCliApp>(session_.get());
    }

    // A started converter on the current server.
    std::unique_ptr<COrvConverter> started()
    {
        // ModuleStart() checks the rights, loads the tables and applies the already-converted
        // guard, so the returned converter has its report and button states set. The caller owns
        // it. A test that needs changed data has to change it before this call.
        auto c = std::make_unique<COrvConverter>(app_.get());
        c->ModuleStart();
        return c;
    }

    std::unique_ptr<COrvConverter> convertedBase()
    {
        // Goes as far as the finished conversion and no further: the result is in the converter's
        // tables and waits for the save button. The click returns when the run is over, so the
        // caller can check results at once.
        open(baseTables());
        auto c = started();
        c->form()->convertButton->click();
        return c;
    }

private slots:
    void initTestCase()
    {
        // A resource that ends up in a static library is not registered by itself, and this macro
        // makes sure that it is. It runs once, before the first test that could need it.
        Q_INIT_RESOURCE(gifs);
        QVERIFY(dir_.isValid());
    }

    // ---------------------------------------------------------------- start

    void rights_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("none") << "none" << QStringList{"ADMINISTRATOR", "SQL_EXEC", "SQL_REQUEST", "TBL_REQUEST", "TBL_UPDATE"};
        // This login has TBL_REQUEST and ADMINISTRATOR, so the other three of the five are
        // expected, in the order of kAllRights.
        QTest::newRow("two of five") << "partial" << QStringList{"SQL_EXEC", "SQL_REQUEST", "TBL_UPDATE"};
        QTest::newRow("all") << "admin" << QStringList{};
    }
    void rights()
    {
        QFETCH(QString, login);
        QFETCH(QStringList, missing);
        open(baseTables(), login);
        // Switched on between opening the session and starting the converter, so the recorded list
        // holds what the start itself asks for.
        server_->setRecording(true);
        auto c = started();
        QCOMPARE(c->windowTitle(), QStringLiteral("Конвертер шаблонов и параметров ОЖ"));
        QStringList lines;
        for (const Line& l : reportLines(*c))
            if (l.text.startsWith(QStringLiteral("Нет прав: "))) {
                // The prefix "Нет прав: " is 10 characters long with its final space, so what is
                // left is the bare name of the right.
                lines << l.text.mid(10);
                QCOMPARE(l.color, QColor(Qt::darkRed));
            }
        QCOMPARE(lines, missing);
        const bool granted = missing.isEmpty();
        QCOMPARE(c->form()->convertButton->isEnabled(), granted);
        QCOMPARE(c->form()->convertParamsCheck->isEnabled(), granted);
        QCOMPARE(c->form()->convertTemplatesCheck->isEnabled(), granted);
        // The save button stays off even with all rights, because there is nothing to save until a
        // conversion has run.
        QVERIFY(!c->form()->saveButton->isEnabled());
        // Without the rights nothing is read.
        QCOMPARE(server_->requests().isEmpty(), !granted);
        if (granted)
            QCOMPARE(colorOf(*c, "Загружено: OperLogCategories - 7 записей"), QColor(Qt::darkGreen));
    }

    void loadingSkipsOrphansAndStopsOnFailure()
    {
        open(baseTables());
        {
            // This converter lives in its own scope, so it is destroyed before the table is
            // renamed beneath the server.
            auto c = started();
            // The orphan category and its template are not read.
            QVERIFY(reported(*c, "Загружено: OperLogCategories - 7 записей"));
            QVERIFY(reported(*c, "Загружено: OperLogTemplates - 8 записей"));
            // An empty table counts as loaded: zero rows are reported in green, unlike a failed
            // read.
            QCOMPARE(colorOf(*c, "Загружено: LogbookTemplates - 0 записей"), QColor(Qt::darkGreen));
        }
        // A table the server cannot read is red, and nothing can be converted.
        QSqlQuery q(server_->database());
        // Renaming the table makes this one read fail while the others go on working. The name is
        // put back straight after the start; the failed load stays recorded in the converter's
        // report and buttons.
        QVERIFY(q.exec("ALTER TABLE OperLogTemplateParams RENAME TO OperLogTemplateParams_gone"));
        auto c = started();
        QVERIFY(q.exec("ALTER TABLE OperLogTemplateParams_gone RENAME TO OperLogTemplateParams"));
        QCOMPARE(colorOf(*c, "Не удалось загрузить: OperLogTemplateParams"), QColor(Qt::darkRed));
        QVERIFY(reported(*c, "Загружено: TemplateParams - 7 записей"));
        // A failure must not also appear as a load of 0 rows, which would look like an empty but
        // healthy table.
        QVERIFY(!reported(*c, "Загружено: OperLogTemplateParams - 0 записей"));
        QVERIFY(!c->form()->convertButton->isEnabled());
        QVERIFY(!c->form()->convertParamsCheck->isEnabled());
        QVERIFY(!c->form()->convertTemplatesCheck->isEnabled());
    }

    void guard_data()
    {
        // The old and found numbers count named rows, and "found" says how many of them have a
        // namesake in the new tables. The unnamed number adds that many nameless old categories
        // and as many nameless old templates. The marker adds the converter's own parameter
        // category.
        QTest::addColumn<int>("oldCats");
        QTest::addColumn<int>("foundCats");
        QTest::addColumn<int>("oldTemplates");
        QTest::addColumn<int>("foundTemplates");
        QTest::addColumn<int>("unnamed");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("converted");
        QTest::newRow("90 % of both") << 10 << 9 << 10 << 9 << 1 << false << true;
        // guard() adds "Категория 0" to both sides when categories are found, so the real ratio is
        // 180 of 201, or 89.5 %. The next row makes it 181 of 201, just over 90 %. The two rows
        // hold the limit from both sides.
        QTest::newRow("179 of 200 categories is 89 %") << 200 << 179 << 10 << 10 << 1 << false << false;
        QTest::newRow("180 of 200 categories") << 200 << 180 << 10 << 10 << 1 << false << true;
        // The categories all match here, 11 of 11, while 179 of 200 templates is 89.5 %. Both
        // tables have to reach the limit; a full match in one does not make up for the other.
        QTest::newRow("89 % of templates") << 10 << 10 << 200 << 179 << 1 << false << false;
        QTest::newRow("no old rows at all") << 0 << 0 << 0 << 0 << 0 << false << false;
        // A table without old rows cannot fail the limit, so the categories decide alone: all
        // found here means converted, none found in the next row means not converted.
        QTest::newRow("no old templates, categories found") << 10 << 10 << 0 << 0 << 1 << false << true;
        QTest::newRow("no old templates, categories new") << 10 << 0 << 0 << 0 << 1 << false << false;
        // Unnamed rows prove nothing: a first start on them is no second one.
        QTest::newRow("mostly unnamed, first start") << 1 << 0 << 1 << 0 << 19 << false << false;
        QTest::newRow("only unnamed rows") << 0 << 0 << 0 << 0 << 20 << false << false;
        // The converter's own category stays when converted rows go.
        QTest::newRow("8 of 10 found, converter's category") << 10 << 8 << 10 << 8 << 1 << true << true;
        QTest::newRow("8 of 10 found, no category") << 10 << 8 << 10 << 8 << 1 << false << false;
        QTest::newRow("nothing found, converter's category") << 10 << 0 << 10 << 0 << 1 << true << true;
    }
    void guard()
    {
        QFETCH(int, oldCats);
        QFETCH(int, foundCats);
        QFETCH(int, oldTemplates);
        QFETCH(int, foundTemplates);
        QFETCH(int, unnamed);
        QFETCH(bool, marker);
        QFETCH(bool, converted);
        QJsonObject t = baseTables();
        QJsonArray cats, newCats, templates, newTemplates;
        // The named rows, and unnamed ones beside them.
        cats << row({{"KeyLink", "OC0"}, {"name_", "Категория 0"}});
        for (int i = 0; i < oldCats + unnamed; ++i) {
            const bool named = i < oldCats;
            // Numbered from 1, so that no generated name repeats "Категория 0".
            const QString name = QString("Категория %1").arg(i + 1);
            cats << row({{"KeyLink", QString("OC%1").arg(i + 1)}, {"name_", named ? QJsonValue(name) : QJsonValue()}});
            // The new keys differ from the old ones, so a match can come from the name alone. The
            // first foundCats names get a partner, the rest stay unmatched.
            if (named && i < foundCats)
                newCats << row({{"KeyLink", QString("NC%1").arg(i)}, {"nameLoc", name}});
        }
        // "Категория 0" holds the templates; it counts only where there are named categories.
        if (oldCats > 0 && foundCats > 0)
            newCats << row({{"KeyLink", "NCH"}, {"nameLoc", "Категория 0"}});
        // Without named categories the holder loses its name as well. Otherwise the rows that ask
        // for no named old data would still have one named category.
        if (oldCats == 0)
            cats[0] = row({{"KeyLink", "OC0"}, {"name_", QJsonValue()}});
        for (int i = 0; i < oldTemplates + unnamed; ++i) {
            const bool named = i < oldTemplates;
            const QString name = QString("Шаблон %1").arg(i);
            templates << row({{"KeyLink", QString("OT%1").arg(i)}, {"CategoryKey", "OC0"},
                              {"name_", named ? QJsonValue(name) : QJsonValue("")}, {"text_", "t"}});
            if (named && i < foundTemplates)
                newTemplates << row({{"KeyLink", QString("NT%1").arg(i)}, {"nameLoc", name}});
        }
        t["OperLogCategories"] = cats;
        t["OperLogTemplates"] = templates;
        t["LogbookCatsTemplate"] = newCats;
        t["LogbookTemplates"] = newTemplates;
        // The category is recognised by its key. It is added beside the existing PC1, which by
        // itself does not mark the set as converted.
        if (marker) {
            QJsonArray paramCats = t["TemplateParamCategories"].toArray();
            paramCats << row({{"KeyLink", "$AutoConvertFromDelphi"}, {"nameLoc", "Параметры"}});
            t["TemplateParamCategories"] = paramCats;
        }
        open(t);
        auto c = started();
        QCOMPARE(c->isAlreadyConverted(), converted);
        QCOMPARE(reported(*c, "Ранее шаблоны уже были сконвертированы."), converted);
        QCOMPARE(reported(*c, "Повторная конвертация недоступна!"), converted);
        QCOMPARE(c->form()->convertButton->isEnabled(), !converted);
        QCOMPARE(c->form()->convertParamsCheck->isEnabled(), !converted);
    }

    // A first run of templates alone writes the converter's category as well:
    // deleting converted templates afterwards does not open a second run.
    void secondStartAfterDeletions()
    {
        QJsonObject t = baseTables();
        QJsonArray templates;
        for (int i = 0; i < 10; ++i)
            templates << oldTemplate(qPrintable(QString("T%1").arg(i)), "C1", qPrintable(QString("Шаблон %1").arg(i)),
                                     "Текст");
        t["OperLogTemplates"] = templates;
        open(t);
        {
            auto c = started();
            // Both boxes are ticked after the start, so this click switches the parameters off and
            // leaves a run of templates alone.
            c->form()->convertParamsCheck->click();
            c->form()->convertButton->click();
            c->form()->saveButton->click();
            QVERIFY(reported(*c, "Шаблоны успешно сохранены"));
        }
        QSqlQuery q(server_->database());
        // Two of ten templates go, which leaves 8 of 10, and the renaming below leaves no category
        // under its old name. The names can no longer prove a conversion, so the yes that follows
        // has to come from the converter's saved category.
        QVERIFY(q.exec("DELETE FROM LogbookTemplates WHERE KeyLink IN (SELECT KeyLink FROM LogbookTemplates LIMIT 2)"));
        QVERIFY(q.exec("UPDATE LogbookCatsTemplate SET nameLoc = 'Другое'"));
        auto again = started();
        QVERIFY(again->isAlreadyConverted());
        QVERIFY(reported(*again, "Ранее шаблоны уже были сконвертированы."));
        QVERIFY(!again->form()->convertButton->isEnabled());
        // The rule on other tables, as a save re-checks it: rows not on the server do not count.
        CModelTable* paramCats = again->table(COrvConverter::TemplateParamCategories);
        // Passing nullptr for the two other tables leaves the parameter categories as the one
        // source of the answer.
        QVERIFY(again->alreadyConvertedBy(paramCats->array, nullptr, nullptr));
        std::unique_ptr<MDArray> unsaved(MDACreate());
        MDACopy(unsaved.get(), paramCats->array, 1);
        // The same rows, now flagged as inserts, count as not yet saved. Without this rule a
        // converter would take the category it has just created itself for proof of an earlier
        // conversion.
        for (int i = 0; i < MDARecCount(unsaved.get()); ++i)
            MDRSetFlags(MDARec(unsaved.get(), 0, i), MDR_FLAG_INSERT);
        QVERIFY(!again->alreadyConvertedBy(unsaved.get(), nullptr, nullptr));
        // With false as the last argument, even the saved rows no longer give a yes.
        QVERIFY(!again->alreadyConvertedBy(paramCats->array, nullptr, nullptr, false));
    }

    // A set of mostly unnamed old rows converts at its first start, and only then.
    void unnamedSetConvertsOnce()
    {
        QJsonObject t = baseTables();
        QJsonArray cats, templates;
        // U0 is the root and the other nine hang directly under it. Only the last category and the
        // last template have a name, so the second start has very little to compare by name.
        for (int i = 0; i < 10; ++i) {
            const QString key = QString("U%1").arg(i);
            cats << oldCategory(qPrintable(key), i ? "U0" : nullptr, nullptr, nullptr, i == 9 ? "Одна с именем" : nullptr);
            templates << oldTemplate(qPrintable("UT" + key), qPrintable(key), i == 9 ? "С именем" : "", "Текст");
        }
        t["OperLogCategories"] = cats;
        t["OperLogTemplates"] = templates;
        open(t);
        {
            auto c = started();
            QVERIFY(!c->isAlreadyConverted());
            QVERIFY(c->form()->convertButton->isEnabled());
            c->form()->convertButton->click();
            // Nameless templates are converted like the others; what leaves a template out is an
            // empty text or a category that is not converted.
            QCOMPARE(c->processedTemplates(), 10);
            c->form()->saveButton->click();
            QVERIFY(reported(*c, "Шаблоны успешно сохранены"));
        }
        auto again = started();
        QVERIFY(again->isAlreadyConverted());
        QVERIFY(!again->form()->convertButton->isEnabled());
    }

    // Old trees of any depth convert: the walk keeps its own stack.
    void deepCategoryChain()
    {
        open(baseTables());
        auto c = started();
        // The rows go straight into the loaded table, which skips writing and reading 100000 rows
        // through the server. Names and keys are stored as bytes, which fits because this session
        // uses UTF-8.
        MDArray* old = c->table(COrvConverter::OperLogCategories)->array;
        // Deep enough that a walk calling itself once for each level would be likely to run out of
        // call stack.
        const int depth = 100000;
        for (int i = 0; i < depth; ++i) {
            MDRData* r = MDARecNew(old);
            MDRSetText(MDRFldByName(old, "KeyLink"), r, "D" + QByteArray::number(i));
            // The chain starts below C3 and each further level names the one before it as parent:
            // D0 under C3, D1 under D0, down to D99999.
            MDRSetText(MDRFldByName(old, "ParentKey"), r, i == 0 ? QByteArray("C3") : "D" + QByteArray::number(i - 1));
            MDRSetText(MDRFldByName(old, "name_"), r, "Уровень " + QByteArray::number(i));
            QVERIFY(MDARecPost(old, r));
        }
        c->form()->convertButton->click();
        MDArray* cats = c->table(COrvConverter::LogbookCatsTemplate)->array;
        // Five categories come from the base set, so 100005 are expected.
        QCOMPARE(MDARecCount(cats), 5 + depth);
        // From the deepest level up, every new category under the copy of its old parent.
        const MDRData* at = findRow(*c, COrvConverter::LogbookCatsTemplate, "nameLoc", "Уровень 99999");
        for (int level = depth - 1; at && level >= 0; --level) {
            QCOMPARE(textOf(*c, at, "nameLoc"), QStringLiteral("Уровень %1").arg(level));
            // Steps to the parent by its new key. A broken link gives a null row, which ends the
            // loop early and fails the check below it. After 100000 good steps the row is the copy
            // of C3, "Внучка".
            at = MDARecSeekV(cats, 0, MDRGetBytes(MDRFldByName(cats, "ParentKey"), at).constData(), 0);
        }
        QVERIFY(at);
        QCOMPARE(textOf(*c, at, "nameLoc"), QStringLiteral("Внучка"));
        QVERIFY(c->form()->saveButton->isEnabled());
    }

    void checkBoxesEnableTheButton()
    {
        open(baseTables());
        auto c = started();
        QPushButton* button = c->form()->convertButton;
        // Both boxes start ticked. The clicks pass through templates only, neither, and templates
        // only again, and the button is off just while neither is ticked.
        c->form()->convertParamsCheck->click();
        QVERIFY(button->isEnabled());
        c->form()->convertTemplatesCheck->click();
        QVERIFY(!button->isEnabled());
        c->form()->convertTemplatesCheck->click();
        QVERIFY(button->isEnabled());
    }

    // ---------------------------------------------------------------- parameters

    void parameterKinds_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("locname");
        QTest::addColumn<QString>("extra");  // "format" or the list values joined by "|"
        QTest::newRow("text") << "brigade" << "text" << "Бригада" << "";
        QTest::newRow("text without name") << "nolabel" << "text" << "Список значений" << "";
        // The param text is "Enum=1=Да,2=Нет,,3" in quotes. Its four entries give "Да", "Нет", an
        // empty value for the empty entry and another for "3", which has no "=" part, hence the
        // two trailing bars.
        QTest::newRow("list with empty values") << "answer" << "list" << "Ответ" << "Да|Нет||";
        QTest::newRow("date-time without name") << "when" << "datetime" << "Дата и время" << "dd.MM.yyyy hh:mm:ss";
        // "EnumDateTimeFormat=ShortTime" contains both the word for a list and the word for a date
        // and time; the date and time has to win.
        QTest::newRow("both words: date-time") << "both" << "datetime" << "Оба" << "hh:mm:ss";
        QTest::newRow("existing row overwritten") << "exists" << "text" << "Уже есть" << "";
    }
    void parameterKinds()
    {
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QString, locname);
        QFETCH(QString, extra);
        // A fresh conversion for every data row, so a check cannot be influenced by the row before
        // it.
        auto c = convertedBase();
        // The key of a converted parameter is its Latin name, the same text that template tags use
        // to refer to it.
        MDRData* r = findRow(*c, COrvConverter::TemplateParams, "KeyLink", key);
        QVERIFY(r);
        QCOMPARE(textOf(*c, r, "CategoryKey"), QStringLiteral("$AutoConvertFromDelphi"));
        QCOMPARE(textOf(*c, r, "nameLoc"), locname);
        const HtmlParser p = parserOf(*c, r);
        QCOMPARE(p.countParameters(), 1);
        QCOMPARE(QString::fromStdString(p.propertyNameValue(0)), kind);
        // The caption stands in three places, the row's nameLoc, the locname attribute and the
        // visible link text, and all three have to agree, default captions included.
        QCOMPARE(QString::fromStdString(p.parameterAttribute(0, "locname")), locname);
        QCOMPARE(QString::fromStdString(p.parameterAttribute(0, "param_key")), key);
        QCOMPARE(QString::fromStdString(p.displayText(0)), locname);
        if (kind == "datetime")
            QCOMPARE(QString::fromStdString(p.parameterAttribute(0, "format")), extra);
        if (kind == "list") {
            QStringList values;
            for (const std::string& v : HtmlParser::listPropertyValues(p.parameterAttribute(0, "list")))
                values << QString::fromStdString(v);
            QCOMPARE(values.join('|'), extra);
        }
        // A server row changed here is sent as an update, a new one as an insert.
        QCOMPARE(MDRGetFlags(r), key == "exists" ? int(MDR_FLAG_UPDATE) : int(MDR_FLAG_INSERT));
    }

    void dateTimeFormats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        // The layout strings are in Qt's notation, where MM is the month and mm the minute. The
        // names are matched exactly, so the last two rows, in lower case or with a trailing blank,
        // give an empty layout. The conversion reports such a name as an error, as
        // parameterErrors() shows.
        QTest::newRow("Date") << "Date" << "dd.MM.yyyy";
        QTest::newRow("ShortDateTime") << "ShortDateTime" << "dd.MM.yyyy hh:mm:ss";
        QTest::newRow("ShortestDateTime") << "ShortestDateTime" << "dd.MM.yyyy hh:mm";
        QTest::newRow("LongDateTime") << "LongDateTime" << "dd.MM.yyyy hh:mm:ss.zzz";
        QTest::newRow("ShortTime") << "ShortTime" << "hh:mm:ss";
        QTest::newRow("ShortestTime") << "ShortestTime" << "hh:mm";
        QTest::newRow("LongTime") << "LongTime" << "hh:mm:ss.zzz";
        QTest::newRow("ShortestDateTime_y2") << "ShortestDateTime_y2" << "dd.MM.yy hh:mm";
        QTest::newRow("ShortestDateTime_y2r") << "ShortestDateTime_y2r" << "hh:mm dd.MM.yy";
        QTest::newRow("lower case is unknown") << "shortdatetime" << "";
        QTest::newRow("padded is unknown") << "Date " << "";
    }
    void dateTimeFormats()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QCOMPARE(COrvConverter::toQtDateTimeLayout(name), format);
    }

    void parametersNotConverted()
    {
        auto c = convertedBase();
        // Table-valued, shift and equipment parameters are the base ones' business.
        for (const char* key : {"voltage", "shift_workers", "line", "disp"})
            QVERIFY2(!findRow(*c, COrvConverter::TemplateParams, "KeyLink", key), key);
        QVERIFY(findRow(*c, COrvConverter::TemplateParamCategories, "KeyLink", "$AutoConvertFromDelphi"));
        QVERIFY(c->errors().isEmpty());
    }

    void parameterErrors()
    {
        QJsonObject t = baseTables();
        QJsonArray params = t["OperLogTemplateParams"].toArray();
        // P20 has an unknown format name, P21 one "=" too many, and P22 an empty Latin name, which
        // would leave its row without a key.
        params << oldParam("P20", "lower", nullptr, "DateTimeFormat=shortdatetime")
               << oldParam("P21", "three", nullptr, "DateTimeFormat=Date=x")
               << oldParam("P22", "", "Без имени", "");
        t["OperLogTemplateParams"] = params;
        t["OperLogTemplates"] = QJsonArray{oldTemplate("T1", "C1", "Ошибка", "<lower> и <lower> <three>")};
        open(t);
        auto c = started();
        c->form()->convertButton->click();

        const QString report = reportText(*c);
        // The message for P20 shows the format name it could not resolve. The one for P21 has no
        // such line, as its param text does not split into a name and one value.
        QVERIFY(report.contains("Не удалось обработать параметр даты и времени lower\nПоле param: "
                                "DateTimeFormat=shortdatetime\nФормат даты и времени: shortdatetime\n-----"));
        QVERIFY(report.contains("Не удалось обработать параметр даты и времени three\nПоле param: "
                                "DateTimeFormat=Date=x\n-----"));
        QVERIFY(report.contains("Параметр без латинского имени пропущен: Без имени (KeyLink P22)"));
        QCOMPARE(colorOf(*c, "Поле param: DateTimeFormat=Date=x"), QColor(Qt::darkRed));
        QVERIFY(!findRow(*c, COrvConverter::TemplateParams, "KeyLink", "lower"));
        QVERIFY(!findRow(*c, COrvConverter::TemplateParams, "KeyLink", ""));
        // The names of the failed parameters, and their tags, once each.
        QCOMPARE(c->errors(), (QStringList{"lower", "three", "<без имени> P22", "<lower>", "<three>"}));
        QVERIFY(report.contains("Не удалось преобразовать параметры (5шт.):\nlower\nthree\n<без имени> P22\n<lower>\n<three>"));
        QCOMPARE(colorOf(*c, "Ошибок: 5"), QColor(Qt::darkRed));
        QCOMPARE(colorOf(*c, "Конвертация закончена"), QColor(Qt::darkRed));
        // One error is enough to block the save, so a partly failed result cannot be written.
        QVERIFY(!c->form()->saveButton->isEnabled());
    }

    // ---------------------------------------------------------------- template texts

    void templateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        const QString a = anchor("a", "A"), b = anchor("b", "B");
        // The struck form of a parameter has the strike inside the link, around its caption. A tag
        // within brackets usually gets this form and is wrapped by the strike of its group as
        // well.
        const QString aStruck = anchor("a", strike("A").toUtf8().constData());
        QTest::newRow("tag") << "x <a> y" << "x " + a + " y";
        // The blank after "[" moves out in front of the struck part, so the line does not run
        // through an empty space. The "][" case below shows the same at the closing end: "[q ]"
        // gives a struck q followed by a plain blank.
        QTest::newRow("tag in brackets") << "x[ <a>]" << "x " + strike(aStruck);
        QTest::newRow("tag in the last group") << "[<a>] [<b>]" << strike(aStruck) + " " + strike(anchor("b", strike("B").toUtf8().constData()));
        // Brackets without a partner stay as they are; the pairs among them still strike.
        QTest::newRow("group never closed") << "<a>[ x" << a + "[ x";
        QTest::newRow("stray ] ") << "a ] <a> b" << "a ] " + a + " b";
        QTest::newRow("stray ] before a group") << "x] [<a>]" << "x] " + strike(aStruck);
        QTest::newRow("group, then [ never closed") << "[p] <a> [q" << strike("p") + " " + a + " [q";
        QTest::newRow("nested groups") << "[a [<a>] b]" << strike("a " + strike(aStruck) + " b");
        // The bracket inside the tag goes with the tag and does not close or open a group, so "[y"
        // is left without a partner and stays as text.
        QTest::newRow("brackets inside a tag") << "<x]> [y" << " [y";
        // The last occurrence decides the form for all of them. Here it stands outside the
        // brackets, so the link keeps its plain caption even inside the group. The next row is the
        // reverse: the last one is inside, so the earlier tag outside gets the struck caption too.
        QTest::newRow("last occurrence outside") << "[<a>] <a>" << strike(a) + " " + a;
        QTest::newRow("last occurrence inside") << "<a> [<a>]" << aStruck + " " + strike(aStruck);
        QTest::newRow("][ and blank before ]") << "[p][q ]" << strike("p") + " " + strike("q") + " ";
        // "\r\n" counts as one break and gives one blank, not two.
        QTest::newRow("line breaks") << "a\r\nb\nc" << "a b c";
        QTest::newRow("plus removed") << "a+b<a>+" << "ab" + a;
        // A "<" that meets another "<" before any ">" does not open a tag; it is kept as text and
        // escaped, and the real tag after it still converts.
        QTest::newRow("stray <") << "U<110 кВ на <a>" << "U&lt;110 кВ на " + a;
        QTest::newRow("< never closed") << "<a> и <b" << a + " и &lt;b";
        QTest::newRow("<< and <>") << "<<a>> <>" << "&lt;" + a + "&gt; &lt;&gt;";
        QTest::newRow("plain text escaped") << "R&D \"x\"" << "R&amp;D \"x\"";
        // A blank is put between a link and the character after it, so ", " becomes " , ". Two
        // tags in a row get a blank between them for the same reason.
        QTest::newRow("comma and full stop after a tag") << "<a>, <b>." << a + " , " + b + " .";
        QTest::newRow("adjacent tags") << "<a><b>" << a + " " + b;
        // Just the tag goes, so the blanks on both sides of it remain and stand next to each
        // other.
        QTest::newRow("unknown tag removed") << "x <ghost> y" << "x  y";
    }
    void templateText()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        // The call needs a converter that has already run, because tags are looked up among the
        // loaded and converted parameters. The tags a and b come from rows of baseTables() with
        // those keys.
        auto c = convertedBase();
        QCOMPARE(c->convertTemplateText(text), html);
    }

    void baseParameterNames_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("equipment");
        QTest::addColumn<QString>("organization");
        // The value runs from "=" to the next ";" or to the end and is put in lower case. Each
        // param text is given to both functions, so each row also shows what the function for the
        // other kind returns.
        QTest::newRow("equipment kind") << "Equipment=Line;Mode=1" << "line" << "";
        QTest::newRow("equipment kind to the end") << "Equipment=SubStation" << "substation" << "";
        QTest::newRow("all equipment") << "Equipment=all" << "equipmentname" << "organization";
        QTest::newRow("parental with container") << "Equipment=Parental;captionandcontainer" << "equipmentpath" << "employee_fio";
        QTest::newRow("fio") << "Organization=ALL;DisplayFormat=Name" << "equipmentname" << "employee_fio";
        QTest::newRow("fio and group") << "Organization=ALL;DisplayFormat=NameAndGroup" << "equipmentname" << "employee_fio_group";
        QTest::newRow("fio and role") << "Organization=ALL;DisplayFormat=NameAndRole" << "equipmentname" << "employee_fio_role";
        QTest::newRow("fio, department, organisation")
            << "Organization=ALL;DisplayFormat=NameAndDepartmentAndOrganization" << "equipmentname" << "employee_fio_dep_org";
        QTest::newRow("unknown display format") << "Organization=ALL;DisplayFormat=Other" << "equipmentname" << "";
        // The value after "Organization=" may be in either case, as "PARENTAL" and "Parental"
        // show, but the word "DisplayFormat" is matched exactly, so this row finds no organisation
        // parameter.
        QTest::newRow("display format in lower case") << "Organization=ALL;displayformat=Name" << "equipmentname" << "";
        QTest::newRow("neither") << "Organization=Some" << "some" << "";
    }
    void baseParameterNames()
    {
        QFETCH(QString, param);
        QFETCH(QString, equipment);
        QFETCH(QString, organization);
        QCOMPARE(COrvConverter::equipmentParameter(param), equipment);
        QCOMPARE(COrvConverter::organizationParameter(param), organization);
    }

    void templatesWithParametersAndProperties()
    {
        auto c = convertedBase();
        QCOMPARE(c->processedTemplates(), 5);

        // Converted, base (equipment, voltage, organisation, shift) and plain markup.
        MDRData* t1 = findRow(*c, COrvConverter::LogbookTemplates, "nameLoc", "Отключение");
        QVERIFY(t1);
        HtmlParser p1 = parserOf(*c, t1);
        // The three are <line>, <a> and <answer>, counted from 0 in the order of the text. The
        // first takes the base markup of B1, the last the list converted from P03.
        QCOMPARE(p1.countParameters(), 3);
        QCOMPARE(p1.propertyNameValue(0), std::string("line"));
        QCOMPARE(p1.propertyNameValue(2), std::string("list"));
        // T1 has no flags, icons or command, so no property may appear.
        QVERIFY(p1.templateProperties().empty());
        HtmlParser p4 = parserOf(*c, findRow(*c, COrvConverter::LogbookTemplates, "nameLoc", "Смена"));
        QCOMPARE(p4.propertyNameValue(0), std::string("employee_fio"));
        QCOMPARE(p4.propertyNameValue(1), std::string("shift_workers"));
        bool flag = false;
        // Two things are checked at once: the property exists, and its value is true. For a flag
        // that is false in the old row, as canEndShift in T3, the property is left out, which the
        // last check of this test covers.
        QVERIFY(p4.templatePropertyValue("close_wshift", flag) && flag);
        HtmlParser p3 = parserOf(*c, findRow(*c, COrvConverter::LogbookTemplates, "nameLoc", "Заземление"));
        QCOMPARE(p3.propertyNameValue(0), std::string("BaseVoltage"));

        // Flags, markers found by their event name with ".png" cut off, and the command.
        HtmlParser p2 = parserOf(*c, findRow(*c, COrvConverter::LogbookTemplates, "nameLoc", "Авария"));
        QVERIFY(p2.templatePropertyValue("open_wshift", flag) && flag);
        QVERIFY(p2.templatePropertyValue("time_exec", flag) && flag);
        QVERIFY(!p2.isExistTemplateProperty("close_wshift"));
        std::string value;
        QVERIFY(p2.templatePropertyValue("first_mark", value));
        QCOMPARE(value, std::string(":/markers/exclamation_mark.png"));
        QVERIFY(!p2.isExistTemplateProperty("second_mark"));
        QVERIFY(p2.templatePropertyValue("command", value));
        // ";", "[" and "]" are removed and the rest is kept in place, so "Снять;[x]" becomes
        // "Снятьx".
        QCOMPARE(QString::fromStdString(value), QStringLiteral("Снятьx"));
        // An unknown icon gives a warning line and no second_mark property, but the template is
        // still converted.
        QCOMPARE(colorOf(*c, "Не найдена иконка 2-го маркера: снято заземление"), QColor(Qt::darkMagenta));
        QVERIFY(reportText(*c).contains("Для шаблона 'Авария' изменена команда второго маркера:\n"
                                        "Команда содержала недопустимые символы, которые были удалены.\n"
                                        "Команда (до изменения): Снять;[x].\nКоманда (после изменении): Снятьx."));
        // A command of invalid characters only is kept, empty.
        QVERIFY(p3.templatePropertyValue("command", value));
        // The variable still holds the command of T2 here, so the empty result shows that the
        // property was really read and is empty.
        QCOMPARE(value, std::string());
        QVERIFY(p3.templatePropertyValue("first_mark", value));
        QCOMPARE(value, std::string(":/markers/thunder_red.png"));
        QVERIFY(!p3.isExistTemplateProperty("close_wshift"));
    }

    void categoryKinds()
    {
        auto c = convertedBase();
        struct Expect {
            const char* name;
            const char* parent;
            const char* orgType;
            const char* department;
        };
        // C5 has both an organisation type and a department in the old table. Its copy keeps just
        // the department, so a category of a department carries no organisation type.
        const Expect expected[] = {
            {"Общие", nullptr, nullptr, nullptr}, {"Дочерняя", "Общие", nullptr, nullptr},
            {"Внучка", "Дочерняя", nullptr, nullptr}, {"Сетевые", nullptr, "OT1", nullptr},
            {"Службы", nullptr, nullptr, "DEP1"},
        };
        QCOMPARE(MDARecCount(c->table(COrvConverter::LogbookCatsTemplate)->array), 5);
        for (const Expect& e : expected) {
            MDRData* r = findRow(*c, COrvConverter::LogbookCatsTemplate, "nameLoc", e.name);
            QVERIFY2(r, e.name);
            // The copies get new keys of 32 characters. Old keys such as "C1" do not carry over,
            // which is why the parents below are compared by name.
            QCOMPARE(textOf(*c, r, "KeyLink").size(), 32);
            const QString parentKey = textOf(*c, r, "ParentKey");
            // A root must have NULL as its parent, not an empty string; textOf() keeps the two
            // apart for this check.
            QCOMPARE(parentKey.isNull(), e.parent == nullptr);
            if (e.parent)
                QCOMPARE(textOf(*c, findRow(*c, COrvConverter::LogbookCatsTemplate, "KeyLink", parentKey), "nameLoc"),
                         QString::fromUtf8(e.parent));
            QCOMPARE(textOf(*c, r, "OrgTypeKey"), e.orgType ? QString(e.orgType) : QString());
            QCOMPARE(textOf(*c, r, "DepartmentKey"), e.department ? QString(e.department) : QString());
        }
        // Templates go into the converted copy of their category.
        MDRData* t = findRow(*c, COrvConverter::LogbookTemplates, "nameLoc", "Авария");
        // "Авария" was in C3 under its old key, so its category key has to be translated to the
        // new key of "Внучка".
        QCOMPARE(textOf(*c, t, "CategoryKey"),
                 textOf(*c, findRow(*c, COrvConverter::LogbookCatsTemplate, "nameLoc", "Внучка"), "KeyLink"));
        QVERIFY(!findRow(*c, COrvConverter::LogbookTemplates, "nameLoc", "Не переносится"));
        QVERIFY(!findRow(*c, COrvConverter::LogbookTemplates, "nameLoc", "Пустой"));
    }

    void categoryWalkEndsOnACycle()
    {
        open(baseTables());
        auto c = started();
        // A damaged old table: a second "C1" under its own grandchild.
        MDArray* old = c->table(COrvConverter::OperLogCategories)->array;
        MDRData* loop = MDARecNew(old);
        // The repeated key closes the loop C1, C2, C3, C1. The walk has to notice that C1 was
        // already visited, otherwise it would go round for ever; the second row is dropped and the
        // count stays at 5.
        MDRSetText(MDRFldByName(old, "KeyLink"), loop, "C1");
        MDRSetText(MDRFldByName(old, "ParentKey"), loop, "C3");
        MDRSetText(MDRFldByName(old, "name_"), loop, "Петля");
        QVERIFY(MDARecPost(old, loop));
        c->form()->convertButton->click();
        QCOMPARE(MDARecCount(c->table(COrvConverter::LogbookCatsTemplate)->array), 5);
        QVERIFY(!findRow(*c, COrvConverter::LogbookCatsTemplate, "nameLoc", "Петля"));
    }

    // ---------------------------------------------------------------- report

    void reportOfARun()
    {
        auto c = convertedBase();
        // <ghost> occurs twice and is reported once.
        QCOMPARE(c->warnings(), QStringList{"<ghost>"});
        QCOMPARE(colorOf(*c, "Обнаружены несуществующие параметры (1шт.):"), QColor(Qt::darkMagenta));
        QCOMPARE(colorOf(*c, "Обработано 5 из 8 шаблонов"), QColor(Qt::darkGreen));
        QCOMPARE(colorOf(*c, "Предупреждений: 1"), QColor(Qt::darkMagenta));
        QCOMPARE(colorOf(*c, "Ошибок: 0"), QColor(Qt::darkGreen));
        // The colour of the closing line follows the worst result: magenta for warnings alone, red
        // when there are errors, as in parameterErrors(), and green when there is neither, as in
        // reportOfParametersOnly().
        QCOMPARE(colorOf(*c, "Конвертация закончена"), QColor(Qt::darkMagenta));
        QCOMPARE(colorOf(*c, "Конвертация параметров"), QColor(Qt::black));
        QVERIFY(c->form()->saveButton->isEnabled());
        // A finished conversion puts the module into edit mode, which tells the host that unsaved
        // data is waiting. The convert button stays off, so the same result cannot be produced
        // twice.
        QVERIFY(c->IsEdit());
        QVERIFY(!c->form()->convertButton->isEnabled());
        QVERIFY(!c->form()->convertParamsCheck->isEnabled());
        QVERIFY(!c->loader()->isVisible());
    }

    void hostCancelDropsTheResult()
    {
        auto c = convertedBase();
        server_->setRecording(true);
        // The host application can end the edit without the converter's own save button. A post
        // that comes after the cancel must send nothing, which the empty list of requests proves.
        c->ModDataEditCancel();
        QVERIFY(!c->IsEdit());
        QVERIFY(!c->form()->saveButton->isEnabled());
        QCOMPARE(colorOf(*c, "Сохранение отменено, результат конвертации не записан."), QColor(Qt::darkMagenta));
        c->ModDataEditPost();
        QVERIFY(server_->requests().isEmpty());
    }

    void reportOfParametersOnly()
    {
        open(baseTables());
        auto c = started();
        c->form()->convertTemplatesCheck->click();
        c->form()->convertButton->click();
        QVERIFY(!reported(*c, "Конвертация шаблонов"));
        // With the templates switched off the total still counts the loaded old ones, so the line
        // reads 0 of 8, and that is not a warning.
        QCOMPARE(colorOf(*c, "Обработано 0 из 8 шаблонов"), QColor(Qt::darkGreen));
        QCOMPARE(colorOf(*c, "Конвертация закончена"), QColor(Qt::darkGreen));
        QVERIFY(c->form()->saveButton->isEnabled());
    }

    void overlongValues_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::addColumn<bool>("fits");
        QTest::newRow("UTF-8: two bytes a letter") << "UTF-8" << false;
        QTest::newRow("Windows-1251: one byte a letter") << "Windows-1251" << true;
    }
    void overlongValues()
    {
        QFETCH(QString, codePage);
        QFETCH(bool, fits);
        QJsonObject t = baseTables();
        QJsonArray cats = t["OperLogCategories"].toArray();
        // Sixty letters of the Cyrillic alphabet take 120 bytes in UTF-8 and 60 in Windows-1251,
        // while the field allows 100. The length is therefore measured in the bytes of the
        // session's code page, not in characters.
        cats << oldCategory("C9", nullptr, nullptr, nullptr, QString(60, QChar(0x0416)).toUtf8().constData());
        t["OperLogCategories"] = cats;
        open(t, "admin", codePage);
        auto c = started();
        c->form()->convertButton->click();
        QCOMPARE(c->tooLong().isEmpty(), fits);
        // A name outside ASCII is kept and found in either code page.
        QCOMPARE(c->warnings(), QStringList{"<ghost>"});
        // Overlong values are kept in a list of their own, so errors() stays empty while the
        // report still counts one error and the save is blocked.
        QVERIFY(c->errors().isEmpty());
        MDRData* mark = findRow(*c, COrvConverter::TemplateParams, "KeyLink", "отметка");
        QVERIFY(mark);
        QCOMPARE(QString::fromStdString(parserOf(*c, mark).parameterAttribute(0, "param_key")), QStringLiteral("отметка"));
        QCOMPARE(c->form()->saveButton->isEnabled(), fits);
        QCOMPARE(reported(*c, "Ошибок: 1"), !fits);
        if (!fits)
            QVERIFY(reportText(*c).contains("LogbookCatsTemplate.nameLoc (120 байт, допустимо 100): ЖЖЖ"));
    }

    // ---------------------------------------------------------------- save

    void saveSendsTwoBlocksParentsFirst()
    {
        auto c = convertedBase();
        // Recording starts after the conversion and the list is emptied, so it holds what the save
        // sends and nothing from the loading.
        server_->setRecording(true);
        server_->clearRequests();
        c->form()->saveButton->click();
        QVERIFY(!c->form()->saveButton->isEnabled());
        QVERIFY(!c->IsEdit());
        QStringList steps;
        QStringList sentCategories;
        bool baseSent = false;
        for (const orv::ObservedRequest& r : server_->requests()) {
            if (r.kind == "SqlRequest")
                continue;  // the re-checks inside the blocks
            // Requests that begin or end a block have no table, so their kind is noted instead and
            // the list shows the order of the blocks and of the tables inside them.
            steps << (r.table.isEmpty() ? r.kind : r.table);
            if (r.table == "LogbookCatsTemplate") {
                for (const orv::ObservedRow& row : r.rows) {
                    // The parent has to be among the rows already seen. A row sent before its
                    // parent would point to a key that the server does not have yet.
                    const QString parent = row.values.value("ParentKey").toString();
                    QVERIFY2(parent.isEmpty() || sentCategories.contains(parent), "a child before its parent");
                    // The field is marked in each row, though it is NULL for all but "Сетевые":
                    // the save names it explicitly instead of leaving it out.
                    QVERIFY(row.marked.contains("OrgTypeKey"));
                    sentCategories << row.keyLink;
                }
            }
            if (r.table == "TemplateParams")
                for (const orv::ObservedRow& row : r.rows) {
                    // 2 stands for an update and 1 for an insert. "exists" is the one sent
                    // parameter that was on the server before the run.
                    QCOMPARE(row.flag, row.keyLink == "exists" ? 2 : 1);
                    // The base parameters the start added go with the converted ones.
                    baseSent = baseSent || row.values.value("html").toString().contains("name=interval");
                }
        }
        // The parameters come first, in a block of their own, so the templates are written only
        // when the parameters they refer to are stored. Within each block the categories go before
        // the rows that belong to them.
        QCOMPARE(steps, (QStringList{"BlockBeg", "TemplateParamCategories", "TemplateParams", "BlockEnd", "BlockBeg",
                                     "LogbookCatsTemplate", "LogbookTemplates", "BlockEnd"}));
        QCOMPARE(sentCategories.size(), 5);
        QVERIFY(baseSent);
        QCOMPARE(colorOf(*c, "Параметры успешно сохранены"), QColor(Qt::darkGreen));
        QCOMPARE(colorOf(*c, "Шаблоны успешно сохранены"), QColor(Qt::darkGreen));

        // Both blocks are on the server.
        for (const char* table : {"LogbookCatsTemplate", "LogbookTemplates"}) {
            // The result of SqlRequest() belongs to the caller and has to be released with
            // MDADestroy, which the pointer does on every way out of the loop, a failed check
            // included.
            std::unique_ptr<MDArray, void (*)(MDArray*)> rows(
                session_->SqlRequest(QByteArray("SELECT KeyLink FROM ") + table), MDADestroy);
            QVERIFY(rows);
            QCOMPARE(MDARecCount(rows.get()), 5);
        }
        // The saved set is found again, though three of the old templates and
        // two of the old categories are never converted.
        auto again = started();
        QVERIFY(reported(*again, "Ранее шаблоны уже были сконвертированы."));
        QVERIFY(!again->form()->convertButton->isEnabled());
    }

    void parametersAgainAreUpdates()
    {
        open(baseTables());
        {
            auto c = started();
            // Switches the templates off; both boxes start ticked.
            c->form()->convertTemplatesCheck->click();
            c->form()->convertButton->click();
            c->form()->saveButton->click();
            QVERIFY(reported(*c, "Параметры успешно сохранены"));
            // Nothing in the template block: no line for it.
            QVERIFY(!reported(*c, "Шаблоны успешно сохранены"));
        }
        // Converted once means converted, parameters alone included.
        QVERIFY(started()->isAlreadyConverted());
        // Without the converter's category (deleted by hand) the parameters go again, as updates.
        QSqlQuery q(server_->database());
        // Removes the mark of the first run. No templates were saved, so the names cannot show a
        // conversion either, and the button is enabled again.
        QVERIFY(q.exec("DELETE FROM TemplateParamCategories WHERE KeyLink = '$AutoConvertFromDelphi'"));
        auto c = started();
        QVERIFY(c->form()->convertButton->isEnabled());
        c->form()->convertTemplatesCheck->click();
        // Set after the start, so the loading is not in the list checked below.
        server_->setRecording(true);
        c->form()->convertButton->click();
        c->form()->saveButton->click();
        int categoryRows = 0;
        for (const orv::ObservedRequest& r : server_->requests()) {
            if (r.table == "TemplateParamCategories") {
                categoryRows += r.rows.size();
                for (const orv::ObservedRow& row : r.rows)
                    QCOMPARE(row.keyLink, QStringLiteral("$AutoConvertFromDelphi"));
            }
            if (r.table == "TemplateParams") {
                QVERIFY(!r.rows.isEmpty());
                for (const orv::ObservedRow& row : r.rows)
                    QCOMPARE(row.flag, 2);
            }
        }
        // The converter's category is new again and is sent once; the other categories are
        // unchanged and stay out of the save.
        QCOMPARE(categoryRows, 1);
        QVERIFY(reported(*c, "Параметры успешно сохранены"));
    }

    void twoConvertersAtOnce_data()
    {
        QTest::addColumn<bool>("parameters");
        QTest::addColumn<bool>("templates");
        QTest::addColumn<bool>("categoryGone");  // the first one's parameter category removed after its save
        QTest::newRow("parameters and templates") << true << true << false;
        QTest::newRow("parameters only: the category tells") << true << false << false;
        QTest::newRow("the category gone: the names tell") << true << true << true;
    }

    // Two workstations convert at once; the one that saves second finds the
    // first one's result inside its block and writes nothing.
    void twoConvertersAtOnce()
    {
        QFETCH(bool, parameters);
        QFETCH(bool, templates);
        QFETCH(bool, categoryGone);
        open(baseTables());
        // A second server on the same file plays the second workstation, with its own session and
        // application. The locals are destroyed in reverse order, so the second converter goes
        // before the objects it works on.
        orv::OrvServer otherServer;
        QVERIFY(otherServer.open(location_));
        COrvCliSes otherSession(&otherServer, "admin");
        COrvCliApp otherApp(&otherSession);
        auto first = started();
        COrvConverter second(&otherApp);
        second.ModuleStart();
        // Both converters start and convert before either one saves, so the guard at the start has
        // nothing to find. What is tested is the check made during the save.
        for (COrvConverter* c : {first.get(), &second}) {
            if (!parameters)
                c->form()->convertParamsCheck->click();
            if (!templates)
                c->form()->convertTemplatesCheck->click();
            QVERIFY(c->form()->convertButton->isEnabled());
            c->form()->convertButton->click();
            QVERIFY(c->form()->saveButton->isEnabled());
        }
        first->form()->saveButton->click();
        QVERIFY(reported(*first, "Параметры успешно сохранены"));
        const QStringList tables{"TemplateParamCategories", "TemplateParams", "LogbookCatsTemplate", "LogbookTemplates"};
        auto counts = [&] {
            QList<int> out;
            for (const QString& t : tables) {
                std::unique_ptr<MDArray, void (*)(MDArray*)> rows(
                    session_->SqlRequest(QByteArray("SELECT KeyLink FROM ") + t.toLatin1()), MDADestroy);
                // -1 marks a failed request and keeps it apart from an empty table, which gives 0.
                out << (rows ? MDARecCount(rows.get()) : -1);
            }
            return out;
        };
        if (categoryGone) {
            std::unique_ptr<MDArray, void (*)(MDArray*)> gone(MDACreate(), MDADestroy);
            MDAFldAdd(gone.get(), "KeyLink", 32, MDR_TEXT);
            MDRData* row = MDARecNew(gone.get());
            MDRSetText(MDRFldByName(gone.get(), "KeyLink"), row, "$AutoConvertFromDelphi");
            // The row carries just its key and the delete flag; SqlUpdate() then removes the
            // category from the server, so the second converter has to recognise the first one's
            // work by the names.
            MDRSetFlags(row, MDR_FLAG_DELETE);
            MDARecPost(gone.get(), row);
            QVERIFY(session_->SqlUpdate("TemplateParamCategories", gone.get(), true, nullptr));
        }
        // Taken after the category may have been removed, so the comparison below covers exactly
        // what the second save changes.
        const QList<int> saved = counts();

        otherServer.clearRequests();
        otherServer.setRecording(true);
        // Announces the expected warning. QtTest also fails the test if the message does not come,
        // so this checks that the second save has noticed the conversion.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("the templates were converted meanwhile"));
        second.form()->saveButton->click();
        otherServer.setRecording(false);
        QCOMPARE(counts(), saved);
        // Opening a block and reading inside it are allowed, an update is not, so the refusal has
        // to come before the first row is sent.
        for (const orv::ObservedRequest& r : otherServer.requests())
            QVERIFY2(r.kind != "SqlUpdate", qPrintable(r.table));
        QVERIFY(reported(second, "Ранее шаблоны уже были сконвертированы."));
        QVERIFY(reported(second, "Повторная конвертация недоступна!"));
        QVERIFY(!reported(second, "Параметры успешно сохранены"));
        QVERIFY(!reported(second, "Шаблоны успешно сохранены"));
        // A refusal is not a failure: the line about parameters that could not be saved belongs to
        // the case in failedParameterBlockStopsTheTemplates().
        QVERIFY(!reported(second, "Шаблоны не сохранены, так как не сохранены параметры"));
    }

    void failedParameterBlockStopsTheTemplates()
    {
        auto c = convertedBase();
        server_->setRecording(true);
        server_->clearRequests();
        // Arms a single failure, which hits the first of the two blocks. The server would accept
        // what follows, so the absence of template requests is the converter's own decision.
        server_->failNext(1);
        c->form()->saveButton->click();
        QCOMPARE(colorOf(*c, "COrvCliSes::BlockEnd для параметров завершился с ошибкой"), QColor(Qt::darkRed));
        QCOMPARE(colorOf(*c, "Шаблоны не сохранены, так как не сохранены параметры"), QColor(Qt::darkRed));
        for (const orv::ObservedRequest& r : server_->requests())
            QVERIFY(r.table != "LogbookCatsTemplate" && r.table != "LogbookTemplates");
        // The button stays off after a failed save as well, so the same result cannot be sent a
        // second time from here.
        QVERIFY(!c->form()->saveButton->isEnabled());
        // Nothing reached the server.
        auto again = started();
        QVERIFY(!reported(*again, "Ранее шаблоны уже были сконвертированы."));
    }

    // ---------------------------------------------------------------- overlay

    void overlaySize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("side");
        // The expected sides agree with 3 pixels for each full hundred of the longer edge, but no
        // less than 50: 1363 gives 13 x 3 = 39 and so 50, 2000 gives 60, 2599 gives 25 x 3 = 75.
        QTest::newRow("module window") << QSize(1363, 846) << 50;
        QTest::newRow("wide") << QSize(2000, 300) << 60;
        QTest::newRow("tall") << QSize(400, 2599) << 75;
        QTest::newRow("tiny") << QSize(10, 10) << 50;
    }
    void overlaySize()
    {
        QFETCH(QSize, size);
        QFETCH(int, side);
        QCOMPARE(LoaderIndicator::movieSide(size), side);
        QWidget parent;
        LoaderIndicator loader(&parent);
        // The widgets are shown before the resize because Qt holds back resize events for hidden
        // widgets, and the movie gets its new size when the overlay is resized.
        parent.show();
        loader.show(QString());
        loader.resize(size);
        QCOMPARE(loader.movie()->scaledSize(), QSize(side, side));
    }

    void overlayCoversAndClosesOnClick()
    {
        QMainWindow window;
        window.resize(800, 600);
        auto* content = new QPushButton("content");
        window.setCentralWidget(content);
        auto* loader = new LoaderIndicator(&window);
        // Showing a window also shows its children unless they were hidden explicitly, so the
        // overlay is closed first and appears only when asked for.
        loader->close();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        loader->show("Работаю");
        QCOMPARE(loader->geometry(), QRect(0, 0, 800, 600));
        // The content is disabled and not the whole window. The overlay is a child of the window,
        // so disabling the window would disable the overlay too and it could no longer take the
        // click that closes it.
        QVERIFY(!content->isEnabled());
        QVERIFY(loader->isEnabled());
        QCOMPARE(loader->textLabel()->text(), QStringLiteral("Работаю"));
        QCOMPARE(loader->textLabel()->font().pointSize(), 16);
        QVERIFY(loader->movie()->isValid());
        QCOMPARE(loader->movie()->state(), QMovie::Running);

        // Closing has to undo everything that show() did: the content is enabled again, the text
        // is emptied and the movie stops, so a hidden overlay does no work.
        QTest::mouseClick(loader, Qt::LeftButton);
        QVERIFY(!loader->isVisible());
        QVERIFY(content->isEnabled());
        QVERIFY(loader->textLabel()->text().isEmpty());
        QCOMPARE(loader->movie()->state(), QMovie::NotRunning);

        // The next show starts from its own text.
        loader->show("Снова");
        QCOMPARE(loader->textLabel()->text(), QStringLiteral("Снова"));
        loader->close();
    }

    void overlayOnAPlainWidget()
    {
        QWidget parent;
        parent.resize(500, 400);
        auto* loader = new LoaderIndicator(&parent);
        loader->setGeometry(10, 10, 100, 100);
        parent.show();
        loader->show("x");
        // Without a main window there is no central widget to disable, and the overlay keeps the
        // geometry it was given instead of spreading over the parent.
        QVERIFY(parent.isEnabled());
        QCOMPARE(loader->geometry(), QRect(10, 10, 100, 100));
    }

    void overlayDuringTheRun()
    {
        // The run shows the overlay with its progress and closes it at the end.
        open(baseTables());
        auto c = started();
        // A child counts as visible only while its window is shown, so without this call the probe
        // would never see the overlay.
        c->show();
        QStringList texts;
        QTimer probe;
        // The click below does not return until the run is over, so the probe fires only if the
        // run lets events through between its steps. A timer with interval 0 fires each time that
        // happens and notes the text on show.
        connect(&probe, &QTimer::timeout, this, [&] {
            if (c->loader()->isVisible())
                texts << c->loader()->textLabel()->text();
        });
        probe.start(0);
        c->form()->convertButton->click();
        QVERIFY(!c->loader()->isVisible());
        QVERIFY(c->centralWidget()->isEnabled());
        // 5 of 8 is 62.5 %, shown without its fraction. The count stops at 5 because the other
        // three templates are not converted.
        QVERIFY(texts.contains(QStringLiteral("Обработано 5 из 8 шаблонов.\n62%")));
    }
};

// Provides main() with an application object, which the widgets need. The moc output is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestConverter)
#include "test_converter.moc"
