// The user story of editing templates: in orvclient's frame an administrator
// creates a category and a template with a parameter, properties and markers,
// saves each with the host's Save, moves the template by drag and drop, and
// the log book open in the same host offers the new template at once in its
// record dialog; a colleague on another workstation renames it and then
// deletes it while the administrator types. PNGs of the editor with each
// property pane and of the notices when ORV_SCREENSHOT_DIR is set.
#include "../host/app/HostWindow.h"

#include <HostLog.h>
#include <HtmlParser.h>
#include <OrvCliApp.h>
#include <OrvCliSes.h>
#include <OrvServer.h>
#include <PopMessageBox.h>
#include <RecordCreatorDialog.h>
#include <TemplatesWidget.h>
#include <TemplateEditor.h>

#include <logbook/COrvLogBook.h>
#include <logbook/LogBookWidget.h>
#include <templates/COrvTemplateEditor.h>
#include <templates/TemplateRows.h>
#include <templates/TemplateTab.h>
#include <templates/TemplatesEditSourceModel.h>
#include <templates/TemplatesProxyModel.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include "story_fixture.h"

#ifndef ORV_DEMO_JSON
#error "ORV_DEMO_JSON must name the demo data"
#endif

using storyfixture::shot;

namespace {

void deliver()
{
    QTest::qWait(0);
    QCoreApplication::processEvents();
}

// Types any text into the focused widget, Cyrillic included.
void type(QWidget* w, const QString& text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
    }
}

QModelIndex childNamed(const QAbstractItemModel* m, const QModelIndex& parent, const QString& name)
{
    for (int r = 0; r < m->rowCount(parent); ++r)
        if (m->index(r, 0, parent).data().toString() == name)
            return m->index(r, 0, parent);
    return QModelIndex();
}

void click(QTreeView* tree, const QModelIndex& index)
{
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
}

}  // namespace

class TestTemplateEditStory : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void createSaveMoveAndUse();
};

void TestTemplateEditStory::createSaveMoveAndUse()
{
    SetOrvHostLogSink([](const QString&) {});
    Q_INIT_RESOURCE(icons);  // the static library's icons
    orv::OrvServer server;
    QVERIFY(server.open(dir_.filePath("story.sqlite")));
    QFile demo(QStringLiteral(ORV_DEMO_JSON));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY2(server.loadDemo(demo.readAll(), &error), qPrintable(error));
    COrvCliSes session(&server, "admin");
    QVERIFY(session.IsConnected());
    COrvCliApp app(&session);

    HostWindow window;
    QObject::connect(&session, &COrvCliSes::message, &window, &HostWindow::routeMessage);
    window.resize(1480, 860);  // the host's own size
    auto* book = new COrvLogBook(&app);
    auto* editor = new COrvTemplateEditor(&app);
    window.addModule(book, QStringLiteral("logbook"));
    window.addModule(editor, QStringLiteral("template"));
    QVERIFY(book->ModuleStart());
    QVERIFY(editor->ModuleStart());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* modules = window.findChild<QTabWidget*>("modules");
    modules->setCurrentWidget(editor);
    QAction* save = window.findChild<QAction*>("saveAction");

    // The public tree, its top category selected with a click.
    QTabWidget* tabs = editor->form()->templatesTabWidget;
    TemplateTab* pub = editor->form()->publicTemplates;
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(tabs->indexOf(pub)).center());
    QCOMPARE(tabs->currentWidget(), pub);
    QTreeView* tree = pub->form()->templatesTree;
    const QAbstractItemModel* model = tree->model();
    click(tree, childNamed(model, QModelIndex(), "Общие шаблоны"));

    // A category from the create button's menu; its name is typed over the default.
    QToolButton* create = editor->createButton();
    QVERIFY(create->isEnabled());
    QVERIFY(create->menu()->actions().contains(editor->subcategoryAction()));
    editor->subcategoryAction()->trigger();
    QLineEdit* categoryName = pub->categoryNameEditor();
    QCOMPARE(categoryName->selectedText(), QString("Новая подкатегория"));
    type(categoryName, "Аварии");
    QVERIFY(editor->IsEdit() && save->isEnabled());
    QCOMPARE(window.findChild<QTabWidget*>("modules")->tabText(1).right(1), QString("*"));
    shot(&window, "template_edit_category", storyfixture::kExpandMs);
    save->trigger();
    deliver();
    QVERIFY(!editor->IsEdit() && !save->isEnabled());
    const QModelIndex category = tree->currentIndex();
    QCOMPARE(category.data().toString(), QString("Аварии"));
    QCOMPARE(pub->form()->passportStack->currentIndex(), 1);
    const QByteArray categoryKey = category.data(Qt::UserRole).toString().toUtf8();

    // A template in it with a parameter, the execution time and both markers.
    editor->templateAction()->trigger();
    QLineEdit* name = pub->templateNameEditor();
    QVERIFY(name->hasSelectedText());
    type(name, "Отключение линии");
    pub->templateTimeEditor()->click();
    pub->templateFirstMarkEditor()->setCurrentIndex(1);   // "Авария"
    pub->templateSecondMarkEditor()->setCurrentIndex(2);  // "Допуск бригады"
    QVERIFY(pub->form()->templatePropsTree->topLevelItem(5)->isExpanded());
    pub->templateCommandEditor()->setFocus();
    type(pub->templateCommandEditor(), "Допустить бригаду");
    TemplateEditor* body = pub->templateHtmlEditor();
    QTextEdit* text = body->textEdit();
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    type(text, "Отключена ");
    QTreeWidget* params = body->parametersTree();
    QTreeWidgetItem* line = params->findItems("Линия", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(line);
    params->setCurrentItem(line);
    body->findChild<QToolButton*>("insertParameterButton")->click();
    type(text, " по защите");
    QCOMPARE(pub->form()->passportStack->currentIndex(), 2);
    shot(&window, "template_edit_template", storyfixture::kExpandMs);
    save->trigger();
    deliver();
    QVERIFY(!editor->IsEdit());
    QModelIndex templ = tree->currentIndex();
    QCOMPARE(templ.data().toString(), QString("Отключение линии"));
    QCOMPARE(templ.parent().data(Qt::UserRole).toString().toUtf8(), categoryKey);
    const QByteArray templateKey = templ.data(Qt::UserRole).toString().toUtf8();

    // Dragged onto "Переключения": the view hands the payload to the model.
    const QModelIndex target = childNamed(model, childNamed(model, QModelIndex(), "Общие шаблоны"), "Переключения");
    std::unique_ptr<QMimeData> drag(tree->model()->mimeData({templ}));
    QVERIFY(tree->model()->canDropMimeData(drag.get(), Qt::MoveAction, -1, -1, target));
    QVERIFY(tree->model()->dropMimeData(drag.get(), Qt::MoveAction, -1, -1, target));
    deliver();
    templ = tree->currentIndex();
    QCOMPARE(templ.data(Qt::UserRole).toString().toUtf8(), templateKey);
    QCOMPARE(templ.parent().data().toString(), QString("Переключения"));
    shot(&window, "template_edit_moved", storyfixture::kExpandMs);

    // The log book of the same host has the template, in its new category, with its properties.
    LogBookWidget* home = book->form()->homeLogbook;
    CModelTable* templates = home->table("LogbookTemplates");
    const MDRData* row = home->recordByKeyLink(templates, templateKey.constData());
    QVERIFY(row);
    QCOMPARE(TemplateRows::value(row, "CategoryKey"), target.data(Qt::UserRole).toString().toUtf8());
    const HtmlParser parser(TemplateRows::value(row, "html"));
    bool timeExec = false;
    std::string first, second, command;
    QVERIFY(parser.templatePropertyValue("time_exec", timeExec) && timeExec);
    QVERIFY(parser.templatePropertyValue("first_mark", first));
    QCOMPARE(first, std::string(":/markers/exclamation_mark.png"));
    QVERIFY(parser.templatePropertyValue("second_mark", second));
    QCOMPARE(second, std::string(":/markers/worker_red.png"));
    QVERIFY(parser.templatePropertyValue("command", command));
    QCOMPARE(QString::fromStdString(command), QString("Допустить бригаду"));
    QCOMPARE(parser.countParameters(), 1);
    QCOMPARE(parser.propertyNameValue(0), std::string("line"));
    QCOMPARE(QString::fromStdString(parser.plainText()), QString("Отключена Линия по защите"));

    // Its record dialog offers the template (shown directly: the admin's department has no shift to write in).
    auto* dialog = book->findChild<RecordCreatorDialog*>();
    QVERIFY(dialog);
    dialog->setCurrentRecord(nullptr);
    dialog->show();
    QVERIFY(dialog->templatesWidget()->templateKeys().contains(QString::fromLatin1(templateKey)));
    QVERIFY(dialog->templatesWidget()->selectTemplate(QString::fromLatin1(templateKey)));
    shot(dialog, "template_edit_record_dialog", storyfixture::kExpandMs);
    dialog->close();

    // A colleague on another workstation renames the template while the
    // administrator types its text: both changes are kept, and he is told.
    COrvCliSes otherSession(&server, "admin");
    COrvCliApp otherApp(&otherSession);
    COrvTemplateEditor colleague(&otherApp);
    QObject::connect(&otherSession, &COrvCliSes::message, &colleague, &COrvTemplateEditor::MessageData);
    QVERIFY(colleague.ModuleStart());
    TemplateTab* theirs = colleague.form()->publicTemplates;
    auto selectIn = [](TemplateTab* tab, const QByteArray& key) {
        const MDRData* r = tab->recordByKeyLink(tab->templatesTable(), key.constData());
        tab->form()->templatesTree->setCurrentIndex(tab->proxyModel()->mapFromSource(tab->sourceModel()->indexByRecord(r)));
        return tab->currentRecord() == r;
    };
    text->setFocus();
    text->moveCursor(QTextCursor::End);
    type(text, " ТП-5");
    QVERIFY(editor->IsEdit());
    QVERIFY(selectIn(theirs, templateKey));
    theirs->templateNameEditor()->setText("Отключение ВЛ");
    QVERIFY(theirs->applyChanges());
    deliver();
    CPopMessageBox* notice = pub->messageBox();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), QString("<center>Шаблон «Отключение ВЛ» изменён на другом рабочем месте. Ваши "
                                     "несохранённые изменения остались: сохраните или отмените их.</center>"));
    QCOMPARE(name->text(), QString("Отключение ВЛ"));
    QCOMPARE(text->toPlainText(), QString("Отключена Линия по защите ТП-5"));
    shot(notice, "template_edit_changed_elsewhere");
    notice->findChild<QAbstractButton*>("okButton")->click();
    save->trigger();
    deliver();
    const MDRData* saved = theirs->recordByKeyLink(theirs->templatesTable(), templateKey.constData());
    QCOMPARE(QString::fromUtf8(TemplateRows::value(saved, "nameLoc")), QString("Отключение ВЛ"));
    QCOMPARE(QString::fromStdString(HtmlParser(TemplateRows::value(saved, "html")).plainText()),
             QString("Отключена Линия по защите ТП-5"));

    // He deletes it while the administrator types again: the typed text goes to the clipboard.
    text->moveCursor(QTextCursor::End);
    type(text, " и ТП-6");
    QVERIFY(selectIn(theirs, templateKey));
    theirs->deleteSelected();
    theirs->messageBox()->findChild<QAbstractButton*>("yesButton")->click();
    deliver();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QString("<center>Шаблон «Отключение ВЛ» удалён на другом рабочем месте. Ваши "
                                     "несохранённые изменения скопированы в буфер обмена.</center>"));
    QCOMPARE(QApplication::clipboard()->text(), QString("Отключена Линия по защите ТП-5 и ТП-6"));
    QVERIFY(!editor->IsEdit());
    shot(notice, "template_edit_deleted_elsewhere");
    notice->findChild<QAbstractButton*>("okButton")->click();
    window.close();
}

QTEST_MAIN(TestTemplateEditStory)
#include "test_template_edit_story.moc"
