// The base template parameters that the editor and the converter add to the
// parameter tables.
#include <HtmlParser.h>
#include <LiteModel.h>
#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <ParametersBase.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

#include "view_fixture.h"

using viewfixture::row;

namespace {

// Builds the JSON that loadDemo reads: one user, two linked categories and two parameters. P1
// already holds a link naming Interval, so one base parameter must be recognised and not added
// again. P2 has a null html value, so the search for existing names also meets a row without any
// markup.
QByteArray fixture()
{
    QJsonObject t;
    t["OrvUsers"] = QJsonArray{row({{"KeyLink", "U1"}, {"login", "admin"}})};
    t["TemplateParamCategories"] =
        QJsonArray{row({{"KeyLink", "PC1"}, {"nameLoc", "Базовые параметры"}}),
                   row({{"KeyLink", "PC2"}, {"ParentKey", "PC1"}, {"nameLoc", "Другое"}})};
    // One base parameter exists already, named in another letter case.
    t["TemplateParams"] = QJsonArray{
        row({{"KeyLink", "P1"}, {"CategoryKey", "PC1"}, {"nameLoc", "Период"},
             {"html", "<a href=\"orv-param:name=Interval&idx=0\">Период</a>"}}),
        row({{"KeyLink", "P2"}, {"CategoryKey", "PC2"}, {"nameLoc", "Пусто"}, {"html", QJsonValue()}}),
    };
    return QJsonDocument(QJsonObject{{"tables", t}}).toJson();
}

// Counts the rows whose html names the given parameter first. Only the wanted name is lowered
// here, so the match relies on firstParameterName returning lower case: "Interval" in P1 counts
// for "interval".
int countWithName(const MDArray* a, const char* name)
{
    int n = 0;
    for (int i = 0; i < MDARecCount(a); ++i)
        n += ParametersBase::firstParameterName(MDARec(a, 0, i)) == QByteArray(name).toLower();
    return n;
}

// The flagged rows of a table as a change request of their own.
MDArray* flaggedRows(const MDArray* src)
{
    MDArray* out = MDACreate();
    // The loop below addresses fields of out by their number in src, so out needs the same fields
    // in the same order before any row is added.
    MDACopy(out, src, 0);
    for (int i = 0; i < MDARecCount(src); ++i) {
        const MDRData* r = MDARec(src, 0, i);
        if (MDRGetFlags(r) == 0)
            continue;
        MDRData* n = MDARecNew(out);
        for (int f = 0; f < MDAFldCount(src); ++f) {
            const MDRField* field = MDRFldByNum(src, f);
            MDRVar v;
            MDRGetVal(field, r, &v);
            MDRSetVal(MDRFldByNum(out, f), n, &v);
            // The user mark is kept per field and copied along with the value, so the request
            // still tells explicitly set fields from the others.
            MDRSetUser(MDRFldByNum(out, f), n, MDRIsUser(field, r));
        }
        MDRSetFlags(n, MDRGetFlags(r));
        MDARecPost(out, n);
    }
    return out;
}

}  // namespace

// The tests share one server, while each test that needs tables loads its own model, so rows added
// in memory do not carry over to the next test. Members are destroyed in reverse order: server_
// goes before dir_, which holds its database file.
class TestParameters : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    std::unique_ptr<orv::OrvServer> server_;

    std::unique_ptr<CLiteModel> load(COrvCliMod* module)
    {
        CToolLiteModel loader(module);
        loader.SetTableNames({"TemplateParamCategories", "TemplateParams"});
        loader.Perform(false);
        // The loader is local, so the model is taken out of it and handed to the caller, who owns
        // it from here on.
        return std::unique_ptr<CLiteModel>(loader.TakeLiteModel());
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can use server_
    // without checking it.
    void initTestCase()
    {
        server_ = std::make_unique<orv::OrvServer>();
        QVERIFY(server_->open(dir_.filePath("params.sqlite")));
        QString error;
        QVERIFY2(server_->loadDemo(fixture(), &error), qPrintable(error));
    }

    // Added once, under the existing base category, and the server takes them.
    void addsMissingParametersReadyToSave_data()
    {
        QTest::addColumn<QString>("codePage");
        QTest::newRow("utf-8") << "UTF-8";
        QTest::newRow("windows-1251") << "Windows-1251";
    }

    // Runs once for each code page row, and both runs start from the same stored tables because
    // the block at the end is rolled back.
    void addsMissingParametersReadyToSave()
    {
        QFETCH(QString, codePage);
        COrvCliSes ses(server_.get(), "admin", codePage);
        QVERIFY(ses.IsConnected());
        COrvCliApp app(&ses);
        COrvCliMod module(&app);
        auto tables = load(&module);
        CModelTable* cats = tables->GetTableByName("TemplateParamCategories");
        CModelTable* params = tables->GetTableByName("TemplateParams");
        QVERIFY(cats && params);
        const int catsBefore = MDARecCount(cats->array);
        const int paramsBefore = MDARecCount(params->array);

        ParametersBase base(&module);
        QVERIFY(base.createBaseParameters(cats, params, true));
        // One base parameter, Interval, is already in the fixture, hence the minus one. If the
        // lists held 10 and 4 entries, 13 rows would be added and the table would grow from 2 to
        // 15.
        const int expected = ParametersBase::baseParameters().size() - 1 + ParametersBase::equipmentParameters().size();
        QCOMPARE(MDARecCount(params->array), paramsBefore + expected);
        // Only the equipment sub-category is new; the base category is found by its name.
        QCOMPARE(MDARecCount(cats->array), catsBefore + 1);
        // addedRows counts categories as well as parameters, so the new equipment sub-category
        // adds one.
        QCOMPARE(base.addedRows(), expected + 1);
        QCOMPARE(countWithName(params->array, "interval"), 1);
        for (const auto& p : ParametersBase::baseParameters())
            QCOMPARE(countWithName(params->array, p.name), 1);

        const MDRField* catKey = MDRFldByName(params->array, "CategoryKey");
        const MDRField* loc = MDRFldByName(params->array, "nameLoc");
        bool sawFio = false;
        int flagged = 0;
        for (int i = 0; i < MDARecCount(params->array); ++i) {
            const MDRData* r = MDARec(params->array, 0, i);
            if (MDRGetFlags(r) == 0)
                continue;
            ++flagged;
            QCOMPARE(MDRGetFlags(r), int(MDR_FLAG_INSERT));
            QVERIFY(MDRIsUser(MDRFldByName(params->array, "html"), r));
            // This parameter stands for the base ones: it must point to the existing category PC1.
            if (ParametersBase::firstParameterName(r) == "employee_fio") {
                sawFio = true;
                QCOMPARE(MDRGetBytes(catKey, r), QByteArray("PC1"));
                // Values are bytes in the session's code page, so the name is decoded with the
                // session's codec before comparing; the raw bytes differ between the two runs.
                QCOMPARE(ses.Codec()->toUnicode(MDRGetBytes(loc, r)), QStringLiteral("ФИО сотрудника"));
            }
        }
        // Without this check the comparisons inside the loop would pass unnoticed if the parameter
        // were missing.
        QVERIFY(sawFio);
        QCOMPARE(flagged, expected);

        // A second run finds everything.
        QVERIFY(base.createBaseParameters(cats, params, true));
        // The count covers the latest call only and does not add up over calls.
        QCOMPARE(base.addedRows(), 0);

        // The flagged rows are a valid change request; roll it back afterwards.
        QVERIFY(ses.BlockBeg());
        // The deleter frees the arrays even when a failed check returns from the test early.
        std::unique_ptr<MDArray, void (*)(MDArray*)> newCats(flaggedRows(cats->array), MDADestroy);
        std::unique_ptr<MDArray, void (*)(MDArray*)> newParams(flaggedRows(params->array), MDADestroy);
        QVERIFY(ses.SqlUpdate("TemplateParamCategories", newCats.get(), true, nullptr));
        QVERIFY(ses.SqlUpdate("TemplateParams", newParams.get(), true, nullptr));
        // Read back inside the open block. The fixture has no parameter of this name, so the
        // single row can only come from the update above.
        std::unique_ptr<MDArray, void (*)(MDArray*)> stored(
            ses.SqlRequest("SELECT * FROM TemplateParams WHERE nameLoc = ?", {QStringLiteral("Линия")}), MDADestroy);
        QVERIFY(stored);
        QCOMPARE(MDARecCount(stored.get()), 1);
        // Passing false drops the changes. If they stayed, the next code page run would find
        // nothing to add and its expected counts would fail.
        QVERIFY(server_->blockEnd(ses.SessionId(), false));
    }

    // With the last argument false the rows are added without insert flags, and their KeyLink is
    // not marked as set by the user.
    void plainRowsWithoutSave()
    {
        COrvCliSes ses(server_.get(), "admin");
        COrvCliApp app(&ses);
        COrvCliMod module(&app);
        auto tables = load(&module);
        CModelTable* params = tables->GetTableByName("TemplateParams");
        ParametersBase base(&module);
        QVERIFY(base.createBaseParameters(tables->GetTableByName("TemplateParamCategories"), params, false));
        // Without added rows the loop would look only at the loaded ones and prove nothing.
        QVERIFY(base.addedRows() > 0);
        for (int i = 0; i < MDARecCount(params->array); ++i) {
            const MDRData* r = MDARec(params->array, 0, i);
            QCOMPARE(MDRGetFlags(r), 0);
            QVERIFY(!MDRIsUser(MDRFldByName(params->array, "KeyLink"), r));
        }
    }

    void needsBothTables()
    {
        COrvCliSes ses(server_.get(), "admin");
        COrvCliApp app(&ses);
        COrvCliMod module(&app);
        auto tables = load(&module);
        CModelTable* params = tables->GetTableByName("TemplateParams");
        const int before = MDARecCount(params->array);
        CModelTable noArray("TemplateParamCategories");
        ParametersBase base(&module);
        QVERIFY(!base.createBaseParameters(nullptr, params, true));
        QVERIFY(!base.createBaseParameters(&noArray, params, true));
        // Here params merely fills the category place with a table that has an array, so the
        // missing second table alone causes the refusal.
        QVERIFY(!base.createBaseParameters(params, nullptr, true));
        QCOMPARE(MDARecCount(params->array), before);
    }

    // Field names are looked up by their table's name.
    void loaderKeysTablesByName()
    {
        COrvCliSes ses(server_.get(), "admin");
        COrvCliApp app(&ses);
        COrvCliMod module(&app);
        CToolLiteModel loader(&module);
        loader.SetTableNames({"Tables", "TemplateParams"});
        QVERIFY(loader.Perform(false));
        std::unique_ptr<CLiteModel> tables(loader.TakeLiteModel());
        // Key 0 is the record key and key 1 the lookup by name; TemplateParams gets a single key.
        QCOMPARE(MDAKeySpec(tables->GetTableByName("Tables")->array, 0), QByteArray("KeyLink"));
        QCOMPARE(MDAKeySpec(tables->GetTableByName("Tables")->array, 1), QByteArray("nameLat"));
        QCOMPARE(MDAKeyCount(tables->GetTableByName("TemplateParams")->array), 1);
    }

    // Calls the equipment step directly, without a module: it must create the array itself and
    // return the number of rows added.
    void equipmentIntoAnEmptyTable()
    {
        ParametersBase base(nullptr);
        CModelTable local;
        QCOMPARE(base.createBaseEquipmentsParameter(&local, QByteArray()),
                 ParametersBase::equipmentParameters().size());
        QVERIFY(local.array);
        QCOMPARE(MDRFldByName(local.array, "CategoryKey") != nullptr, true);
        const MDRData* first = MDARec(local.array, 0, 0);
        // An empty category key is stored as null, not as an empty string.
        QVERIFY(MDRIsNull(MDRFldByName(local.array, "CategoryKey"), first));
        QCOMPARE(HtmlParser(MDRGetBytes(MDRFldByName(local.array, "html"), first)).propertyNameValue(0),
                 std::string("substation"));
        // The test frees the array the call created, as no loaded model owns it.
        MDADestroy(local.array);
        // A missing table gives -1, which keeps it apart from 0 rows added.
        QCOMPARE(base.createBaseEquipmentsParameter(nullptr, QByteArray()), -1);
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestParameters)
#include "test_parameters.moc"
