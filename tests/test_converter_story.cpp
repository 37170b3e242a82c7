// The administrator converts the demo's previous-generation set in orvclient's
// frame, with the module taken from the library by name as the host takes it:
// one run, the report, the host's Save writing both blocks, another module
// following the converted trees as their notifications arrive, and a second
// start that refuses.

#include "../host/app/HostWindow.h"

#include <OrvCliApp.h>
#include <OrvCliMod.h>
#include <OrvCliSes.h>
#include <OrvServer.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include "story_fixture.h"

using storyfixture::shownChildren;

namespace {

// Stands in for an open template editor: builds the category tree from the
// change notifications as they come, and counts every row whose parent it
// does not know yet.
class TreeWatcher : public COrvCliMod {
public:
    explicit TreeWatcher(COrvCliApp* app) : COrvCliMod(app) {}

    // Seeds the known keys with the categories already stored, so a notified row may hang under
    // one of them without counting as an orphan. It has to run before the conversion is saved. A
    // failed query returns false and leaves the set empty.
    bool ModuleStart() override
    {
        // The result array is released by MDADestroy on each way out, including the early return
        // below.
        std::unique_ptr<MDArray, void (*)(MDArray*)> rows(Ses()->SqlRequest("SELECT KeyLink FROM LogbookCatsTemplate"),
                                                          MDADestroy);
        if (!rows)
            return false;
        for (int i = 0; i < MDARecCount(rows.get()); ++i)
            known.insert(MDRGetBytes(MDRFldByNum(rows.get(), 0), MDARec(rows.get(), 0, i)));
        return true;
    }

    // Returns 0 for a message it passes over or whose row cannot be parsed, and 1 once a row has
    // been read, even when the row belongs to neither of the two tables.
    int MessageData(KELCliParam* message) override
    {
        if (!message || message->TypeId() != 10 || MDRGetAsInt32(MDRFldByNum(message, 1), message) != 601)
            return 0;
        // Field 5 tells which table changed and field 7 carries the changed row as text, which is
        // parsed into a separate record so that its fields can be read by name.
        const QByteArray table = MDRGetBytes(MDRFldByNum(message, 5), message);
        const MDRField* data = MDRFldByNum(message, 7);
        MDRType type;
        MDRData row;
        MDRTypInit(&type);
        MDRRecInit(&row);
        if (!MDRRecSet(&row, MDRGetTextPtr(data, message), MDRGetTextLen(data, message)))
            return 0;
        MDRTypGen(&type, &row, "NCI");
        auto text = [&](const char* field) { return MDRGetBytes(MDRFldByName(&row, field), &row); };
        // The comma is part of the prefix, so a table whose name merely begins the same way does
        // not match.
        if (table.startsWith("NCI:LogbookCatsTemplate,")) {
            const QByteArray parent = text("ParentKey");
            // An empty parent marks a top-level category and is no orphan. The check comes before
            // the row's own key is added, so a parent has to be notified ahead of its child: a
            // child that comes first is counted, and the later arrival of its parent does not take
            // the count back.
            if (!parent.isEmpty() && !known.contains(parent))
                ++orphans;
            known.insert(text("KeyLink"));
            // Both maps go by the displayed name, so a second category of the same name would
            // replace the first here while still raising the counter.
            parentOf.insert(Codec()->toUnicode(text("nameLoc")), parent);
            keyOf.insert(Codec()->toUnicode(text("nameLoc")), text("KeyLink"));
            ++categories;
        } else if (table.startsWith("NCI:LogbookTemplates,")) {
            // Unlike a category, a template gets no exemption for an empty key: its category must
            // already be known.
            if (!known.contains(text("CategoryKey")))
                ++orphans;
            ++templates;
        }
        MDRTypFree(&type);
        return 1;
    }

    QSet<QByteArray> known;
    QHash<QString, QByteArray> parentOf, keyOf;
    int categories = 0, templates = 0, orphans = 0;
};

using EntryFn = COrvCliMod* (*)(COrvCliApp*, const char*);

// Finds a descendant at any depth by object name and type. A miss gives null and a warning with
// the name, so the log tells which widget was absent.
template <class T>
T* widget(QObject* module, const char* name)
{
    T* w = module->findChild<T*>(QString::fromLatin1(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

QTextEdit* report(QObject* module) { return widget<QTextEdit>(module, "infoEdit"); }

QStringList reportLines(QObject* module) { return report(module)->toPlainText().split('\n'); }

// Gives the text colour of the first fragment in the first block that equals the text exactly.
// With no such block the colour is invalid, which differs from any real colour, so a comparison
// fails instead of passing by accident.
QColor colorOf(QObject* module, const QString& text)
{
    for (QTextBlock b = report(module)->document()->begin(); b.isValid(); b = b.next())
        if (b.text() == text && b.begin() != b.end())
            return b.begin().fragment().charFormat().foreground().color();
    return QColor();
}

// The names listed under a heading: up to an empty line or the count of templates.
QStringList listAfter(QObject* module, const QString& heading)
{
    const QStringList lines = reportLines(module);
    QStringList out;
    for (int i = lines.indexOf(heading) + 1; i > 0 && i < lines.size(); ++i) {
        if (lines.at(i).isEmpty() || lines.at(i).startsWith(QStringLiteral("Обработано ")))
            break;
        out << lines.at(i);
    }
    return out;
}

// The item reached from the top of a tree through the names of the path.
QModelIndex pathIn(QTreeView* tree, const QStringList& path)
{
    // An invalid index stands for the root, so an empty path returns the root. Each name is then
    // searched among the children of the item found before it, and the first match wins.
    QModelIndex at;
    for (const QString& name : path) {
        const QAbstractItemModel* m = tree->model();
        QModelIndex next;
        for (int r = 0; r < m->rowCount(at) && !next.isValid(); ++r)
            if (m->index(r, 0, at).data().toString() == name)
                next = m->index(r, 0, at);
        // A name that is not found also yields the invalid index. A caller that lists children
        // from it gets the top level, so the warning is what shows where the path broke.
        if (!next.isValid()) {
            qWarning() << "not in the tree:" << name << "among" << shownChildren(tree, at);
            return QModelIndex();
        }
        tree->expand(next);
        at = next;
    }
    return at;
}

// Does nothing unless ORV_SCREENSHOT_DIR is set, so ordinary runs leave no pictures behind.
void screenshot(QWidget* w, const char* name)
{
    const QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(QDir(dir).filePath(QString::fromLatin1(name)), "PNG"));
}

}  // namespace

// One long story in a single slot: each step relies on the state left by the steps before it, and
// a failed check in the slot ends the run there.
class TestConverterStory : public QObject {
    Q_OBJECT
private slots:
    void convertsTheDemoOnce()
    {
        QLibrary library(QStringLiteral(ORV_MODULE_LIB));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        // resolve gives an untyped function pointer, so EntryFn must match the exported function's
        // signature; the compiler cannot check it.
        auto entry = reinterpret_cast<EntryFn>(library.resolve("CppCliModule"));
        QVERIFY(entry);

        // Declared before the server, so the directory is removed only after the server object
        // using the database in it has been destroyed.
        QTemporaryDir dir;
        orv::OrvServer server;
        QVERIFY(server.open(dir.filePath("demo.sqlite")));
        QFile demo(QStringLiteral(ORV_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY2(server.loadDemo(demo.readAll(), &error), qPrintable(error));

        COrvCliSes session(&server, "admin");
        QVERIFY(session.IsConnected());
        COrvCliApp app(&session);
        HostWindow host;
        // Change notifications reach the modules through this connection, so it must stand before
        // the save.
        connect(&session, &COrvCliSes::message, &host, &HostWindow::routeMessage);
        COrvCliMod* converter = entry(&app, "converter");
        QVERIFY(converter);
        auto* watcher = new TreeWatcher(&app);
        // The template editor, open while the converter saves.
        COrvCliMod* editor = entry(&app, "template");
        QVERIFY(editor);
        host.addModule(converter, "converter");
        host.addModule(watcher, "template");
        host.addModule(editor, "template");
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVERIFY(converter->ModuleStart());
        QVERIFY(watcher->ModuleStart());
        QVERIFY(editor->ModuleStart());
        // A tab widget hides its other pages and isVisible needs every ancestor shown, so the
        // converter has to be the current page for the overlay check to succeed.
        host.findChild<QTabWidget*>("modules")->setCurrentWidget(converter);
        QCOMPARE(host.currentModule(), converter);
        QCOMPARE(converter->windowTitle(), QStringLiteral("Конвертер шаблонов и параметров ОЖ"));
        QVERIFY(reportLines(converter).contains("Загружено: OperLogTemplates - 9 записей"));

        // The overlay as it shows the progress.
        QWidget* overlay = widget<QWidget>(converter, "loaderIndicator");
        QLabel* overlayText = widget<QLabel>(converter, "loaderText");
        QWidget* content = widget<QWidget>(converter, "centralwidget");
        QVERIFY(overlay && overlayText && content);
        bool overlaySeen = false;
        // The click below returns only when its handler is done, so the overlay can be observed
        // only from a timer that fires while the conversion lets events through. A zero interval
        // fires on each such pass.
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            if (overlaySeen || !overlay->isVisible() || !overlayText->text().startsWith("Обработано"))
                return;
            // Set before the checks and the picture, so later ticks return early and the overlay
            // is captured once.
            overlaySeen = true;
            QVERIFY(!content->isEnabled());
            screenshot(&host, "converter_overlay.png");
        });
        probe.start(0);
        auto* convertButton = widget<QPushButton>(converter, "convertButton");
        QTest::mouseClick(convertButton, Qt::LeftButton);
        probe.stop();
        QVERIFY(overlaySeen);
        QVERIFY(!overlay->isVisible());
        QVERIFY(content->isEnabled());

        // One tag names no parameter at all; everything else converts but the
        // template without a text.
        const QStringList lines = reportLines(converter);
        // The count is part of the heading, so a second unknown parameter would change the heading
        // and leave this list empty.
        QCOMPARE(listAfter(converter, "Обнаружены несуществующие параметры (1шт.):"), QStringList{"<note>"});
        QVERIFY(!report(converter)->toPlainText().contains("Не удалось"));
        QVERIFY(lines.contains("Обработано 8 из 9 шаблонов"));
        QVERIFY(lines.contains("Предупреждений: 1"));
        QVERIFY(lines.contains("Ошибок: 0"));
        QVERIFY(lines.contains("Команда (после изменении): Закончить работу сообщить диспетчеру."));
        QVERIFY(!report(converter)->toPlainText().contains("Не найдена иконка"));
        QCOMPARE(colorOf(converter, "Конвертация закончена"), QColor(Qt::darkMagenta));
        // After a finished run the same module offers no second conversion.
        QVERIFY(!convertButton->isEnabled());
        screenshot(&host, "converter_report.png");

        // The host's Save writes both blocks.
        auto* save = host.findChild<QAction*>("saveAction");
        QVERIFY(save && save->isEnabled());
        // Recording starts just before the trigger, so that the blocks counted below come from the
        // save.
        server.setRecording(true);
        save->trigger();
        QVERIFY(reportLines(converter).contains("Параметры успешно сохранены"));
        QVERIFY(reportLines(converter).contains("Шаблоны успешно сохранены"));
        QVERIFY(!save->isEnabled());
        QVERIFY(!widget<QPushButton>(converter, "saveButton")->isEnabled());
        int blocks = 0;
        // Adds 1 for each block end that succeeded and 0 for any other request, so a block that
        // failed to close leaves the sum short of 2.
        for (const orv::ObservedRequest& r : server.requests())
            blocks += r.kind == "BlockEnd" && r.ok;
        QCOMPARE(blocks, 2);

        // The other module builds the converted trees whole from the notifications.
        QTRY_COMPARE(watcher->templates, 8);
        // The wait above runs the event loop until the eighth template arrives. The plain
        // comparisons from here on do not wait, so they also require all six categories to have
        // come by then.
        QCOMPARE(watcher->categories, 6);
        QCOMPARE(watcher->orphans, 0);
        QVERIFY(watcher->parentOf.value("Оперативные переключения").isEmpty());
        QCOMPARE(watcher->parentOf.value("Заземления"), watcher->keyOf.value("Оперативные переключения"));
        // Together with the next line this pins a three-level chain: Распоряжения under Наряды и
        // распоряжения under Работы в электроустановках.
        QCOMPARE(watcher->parentOf.value("Распоряжения"), watcher->keyOf.value("Наряды и распоряжения"));
        QCOMPARE(watcher->parentOf.value("Наряды и распоряжения"), watcher->keyOf.value("Работы в электроустановках"));
        QVERIFY(!watcher->keyOf.contains("Без родителя"));
        // The open template editor shows the converted trees whole, templates included.
        auto treeOf = [editor](const char* tab) {
            // The three pages each hold a tree with the same object name, so the page is found
            // first and the search is confined to it.
            QWidget* page = editor->findChild<QWidget*>(QLatin1String(tab));
            return page ? page->findChild<QTreeView*>(QStringLiteral("templatesTree")) : nullptr;
        };
        QTreeView* pub = treeOf("publicTemplates");
        QTreeView* orgs = treeOf("orgsTemplates");
        QTreeView* deps = treeOf("depsTemplates");
        QVERIFY(pub && orgs && deps);
        QCOMPARE(shownChildren(pub, pathIn(pub, {"Оперативные переключения"})),
                 (QStringList{"Заземления", "Отключение выключателя", "Сообщение вышестоящей организации"}));
        QCOMPARE(shownChildren(pub, pathIn(pub, {"Оперативные переключения", "Заземления"})),
                 QStringList{"Установка заземления"});
        const QStringList works{"Сетевая компания", "Работы в электроустановках"};
        // The comparison includes order: the subcategory stands before the template although the
        // template's name comes earlier in the alphabet.
        QCOMPARE(shownChildren(orgs, pathIn(orgs, works)),
                 (QStringList{"Наряды и распоряжения", "Допуск бригады к работам"}));
        QCOMPARE(shownChildren(orgs, pathIn(orgs, works + QStringList{"Наряды и распоряжения"})),
                 (QStringList{"Распоряжения", "Работа по распоряжению"}));
        QCOMPARE(shownChildren(orgs, pathIn(orgs, works + QStringList{"Наряды и распоряжения", "Распоряжения"})),
                 QStringList{"Отмена распоряжения"});
        QCOMPARE(shownChildren(deps, pathIn(deps, {"Диспетчерская служба", "Смена диспетчера"})),
                 (QStringList{"Начало смены", "Окончание смены"}));
        // Taking in the notified rows must not have put the editor into its editing state.
        QVERIFY(!editor->IsEdit());
        host.findChild<QTabWidget*>("modules")->setCurrentWidget(editor);
        screenshot(&host, "converter_editor.png");
        // A converted template as the administrator opens it.
        auto* tabs = editor->findChild<QTabWidget*>(QStringLiteral("templatesTabWidget"));
        QVERIFY(tabs);
        tabs->setCurrentWidget(editor->findChild<QWidget*>(QStringLiteral("orgsTemplates")));
        // The item is selected only for the picture; nothing is asserted about the opened
        // template.
        orgs->setCurrentIndex(pathIn(orgs, works + QStringList{"Наряды и распоряжения", "Работа по распоряжению"}));
        screenshot(&host, "converter_editor_template.png");
        // The converted parameters and the category they live in.
        std::unique_ptr<MDArray, void (*)(MDArray*)> params(
            session.SqlRequest("SELECT KeyLink FROM TemplateParams WHERE CategoryKey = '$AutoConvertFromDelphi'"),
            MDADestroy);
        // The query must have given a result before its rows are counted.
        QVERIFY(params);
        QCOMPARE(MDARecCount(params.get()), 6);

        // Opening the module again finds the templates converted.
        COrvCliMod* again = entry(&app, "converter");
        host.addModule(again, "converter");
        // The start itself succeeds even though conversion is refused; the refusal shows in the
        // report and in the disabled controls.
        QVERIFY(again->ModuleStart());
        QVERIFY(reportLines(again).contains("Ранее шаблоны уже были сконвертированы."));
        QVERIFY(reportLines(again).contains("Повторная конвертация недоступна!"));
        QVERIFY(!widget<QPushButton>(again, "convertButton")->isEnabled());
        QVERIFY(!widget<QCheckBox>(again, "convertParamsCheck")->isEnabled());
        host.findChild<QTabWidget*>("modules")->setCurrentWidget(again);
        screenshot(&host, "converter_again.png");
        // The session was created before the host and so outlives it. Cutting the connection first
        // keeps messages from being routed to the host while the local objects are torn down.
        disconnect(&session, nullptr, &host, nullptr);
    }
};

QTEST_MAIN(TestConverterStory)
#include "test_converter_story.moc"
