// Converting 10^3, 10^4 and 10^5 generated old templates in nested categories,
// with tags of converted and base parameters among 10^3 old parameters. The
// floor is the least any conversion does with the same rows: decode each old
// text, pass it through the markup parser and post a new template row. Runs
// are alternated, each side going first in turn, and the median of five is
// printed; the time should grow with the templates, not with categories times
// templates.
#include <HtmlParser.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <converter/COrvConverter.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextCodec>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kParams = 1000;

QString key(const char* prefix, int i) { return QString::fromLatin1(prefix) + QString::number(i).rightJustified(30, '0'); }

// Old parameters: a quarter each text, list and date-time, the rest equipment,
// organisation and table-valued ones that map to base parameters.
QString paramName(int i) { return QStringLiteral("p%1").arg(i); }

void fill(orv::OrvServer& server, int templates)
{
    QSqlDatabase db = server.database();
    db.transaction();
    QSqlQuery q(db);
    q.exec("INSERT INTO OrvUsers (KeyLink, login) VALUES ('U1', 'bench')");
    int r = 0;
    for (const char* right : {"ADMINISTRATOR", "SQL_EXEC", "SQL_REQUEST", "TBL_REQUEST", "TBL_UPDATE"})
        q.exec(QStringLiteral("INSERT INTO OrvRights (KeyLink, UserKey, name_) VALUES ('R%1', 'U1', '%2')").arg(++r).arg(right));

    q.prepare("INSERT INTO OperLogTemplateParams (KeyLink, nameLat, nameLoc, param, TableKey, FieldTypeKey) "
              "VALUES (?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < kParams; ++i) {
        QString param, table, type;
        switch (i % 8) {
        case 0:
        case 1: break;  // text
        case 2:
        case 3: param = QStringLiteral("Enum=1=Да,2=Нет,3=Не знаю"); break;
        case 4:
        case 5: param = QStringLiteral("DateTimeFormat=ShortestDateTime"); break;
        case 6: param = i % 16 == 6 ? QStringLiteral("Equipment=Line") : QStringLiteral("Organization=PARENTAL"); break;
        case 7:
            table = QStringLiteral("{Tbl_BaseVoltage}");
            type = QStringLiteral("{FieldsTypeGUID_REF}");
            break;
        }
        q.addBindValue(key("P", i));
        q.addBindValue(paramName(i));
        q.addBindValue(QStringLiteral("Параметр %1").arg(i));
        q.addBindValue(param.isEmpty() ? QVariant(QVariant::String) : param);
        q.addBindValue(table.isEmpty() ? QVariant(QVariant::String) : table);
        q.addBindValue(type.isEmpty() ? QVariant(QVariant::String) : type);
        q.exec();
    }

    // Roots of the three kinds, each with children and grandchildren: about
    // twenty templates a category.
    const int categories = std::max(13, templates / 20);
    q.prepare("INSERT INTO OperLogCategories (KeyLink, ParentKey, OrgTypeKey, DepartmentKey, name_) VALUES (?, ?, ?, ?, ?)");
    for (int c = 0; c < categories; ++c) {
        const bool root = c % 13 == 0;
        const int kind = (c / 13) % 3;
        q.addBindValue(key("C", c));
        q.addBindValue(root ? QVariant(QVariant::String) : QVariant(key("C", c % 13 < 4 ? c - c % 13 : c - 3)));
        q.addBindValue(root && kind == 1 ? QVariant("OT1") : QVariant(QVariant::String));
        q.addBindValue(root && kind == 2 ? QVariant("DEP1") : QVariant(QVariant::String));
        q.addBindValue(QStringLiteral("Категория %1").arg(c));
        q.exec();
    }
    q.prepare("INSERT INTO OperLogTemplates (KeyLink, CategoryKey, name_, text_, canStartShift, icon, completingIcon, "
              "completingCommand) VALUES (?, ?, ?, ?, 0, 'Авария', 'Снято заземление.png', 'Снять заземление')");
    for (int t = 0; t < templates; ++t) {
        const int a = (t * 7) % kParams, b = (t * 13 + 2) % kParams, c = (t * 17 + 4) % kParams,
                  d = (t * 5 + 6) % kParams, e = (t * 3 + 7) % kParams;
        q.addBindValue(key("T", t));
        q.addBindValue(key("C", t % categories));
        q.addBindValue(QStringLiteral("Шаблон %1").arg(t));
        q.addBindValue(QStringLiteral("Отключен <%1> на <%2>[ по <%3>][ в <%4>]\r\nНапряжение <%5>, U<110 кВ.")
                           .arg(paramName(a), paramName(d), paramName(b), paramName(c), paramName(e)));
        q.exec();
    }
    db.commit();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor: every old text decoded, parsed, written back and posted as a new row.
double floorRun(COrvConverter& loaded)
{
    MDArray* old = loaded.table(COrvConverter::OperLogTemplates)->array;
    MDArray* target = MDACreate();
    MDACopy(target, loaded.table(COrvConverter::LogbookTemplates)->array, 0);
    QTextCodec* codec = loaded.Codec();
    const MDRField* text = MDRFldByName(old, "text_");
    const MDRField* name = MDRFldByName(old, "name_");
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < MDARecCount(old); ++i) {
        const MDRData* r = MDARec(old, 0, i);
        const QString decoded = codec->toUnicode(MDRGetBytes(text, r));
        const HtmlParser parser(decoded.toUtf8());
        const std::string html = parser.readyHtml(true);
        MDRData* row = MDARecNew(target);
        MDRSetFlags(row, MDR_FLAG_INSERT);
        MDRSetText(MDRFldByName(target, "KeyLink"), row, GenGuid32());
        MDRSetText(MDRFldByName(target, "nameLoc"), row, MDRGetBytes(name, r));
        MDRSetText(MDRFldByName(target, "html"), row, codec->fromUnicode(QString::fromStdString(html)));
        MDARecPost(target, row);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    MDADestroy(target);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains("--quick");
    std::printf("converter: %d old parameters; median of 5 alternated runs\n", kParams);
    double previous = 0, worstGrowth = 0, worstRatio = 0;
    for (int templates : {1000, 10000, 100000}) {
        if (quick && templates > 10000)
            break;
        QTemporaryDir dir;
        orv::OrvServer server;
        if (!server.open(dir.filePath("bench.sqlite")))
            return 1;
        fill(server, templates);
        COrvCliSes ses(&server, "bench");
        COrvCliApp cliApp(&ses);

        std::vector<double> floors, runs;
        int converted = 0, categories = 0;
        for (int round = 0; round < 5; ++round) {
            COrvConverter converter(&cliApp);
            converter.ModuleStart();
            auto conversion = [&] {
                QElapsedTimer t;
                t.start();
                converter.convert();
                runs.push_back(t.nsecsElapsed() / 1e6);
            };
            // The floor reads only the loaded old rows, which the conversion leaves as they are.
            if (round % 2) {
                conversion();
                floors.push_back(floorRun(converter));
            } else {
                floors.push_back(floorRun(converter));
                conversion();
            }
            converted = converter.processedTemplates();
            categories = MDARecCount(converter.table(COrvConverter::LogbookCatsTemplate)->array);
        }
        const double run = median(runs), floor = median(floors);
        std::printf("%6d templates in %5d categories: floor %8.1f ms, conversion %8.1f ms, ratio %5.2f", converted,
                    categories, floor, run, run / floor);
        if (previous > 0) {
            std::printf(", growth x%.1f for x10 templates", run / previous);
            worstGrowth = std::max(worstGrowth, run / previous);
        }
        std::printf("\n");
        previous = run;
        worstRatio = std::max(worstRatio, run / floor);
    }
    // Linear: ten times the templates cost at most 15 times as much (10 log-free, with room for the noise).
    std::printf("target: linear, at most x15 for x10 templates: %s (worst growth x%.1f; worst ratio to the floor %.2f)\n",
                worstGrowth > 0 && worstGrowth <= 15 ? "met" : "NOT met", worstGrowth, worstRatio);
    return 0;
}
